#include "engine/sys/FileSlot.h"

#include <cassert>
#include <cerrno>
#include <span>

#include "engine/sys/IoError.h"
#include "engine/sys/PositionedIo.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

void FileSlot::Bind(std::string path) {
  assert(!IsOpen());
  path_ = std::move(path);
}

void FileSlot::Fail(int err) const {
  throw IoError(err, path_);
}

void FileSlot::OpenExisting() {
  assert(!IsOpen());
  // An empty path names no file here, rather than some standard stream.
  if (path_.empty()) Fail(ENOENT);
  // Non-blocking: a FIFO that took the name is not waited on; a regular file ignores it.
  fd_.Reset(Syscalls::Open(path_.c_str(), OpenMode::Read | OpenMode::NonBlocking));
  if (!fd_.Valid()) Fail(errno);
  position_ = 0;
  if (Syscalls::Status(fd_.Get(), opened_) != 0) Fail(errno);
  if (!opened_.IsRegular()) {
    CloseQuietly();
    Fail(EACCES);
  }
  Syscalls::Advise(fd_.Get(), 0, 0, Advice::Sequential);
}

void FileSlot::OpenSame(const FileSlot& other) {
  assert(!IsOpen());
  path_ = other.path_;
  fd_ = other.Duplicate();
  position_ = 0;
  opened_ = other.opened_;
}

UniqueFd FileSlot::Duplicate() const {
  UniqueFd copy(Syscalls::Duplicate(fd_.Get()));
  if (!copy.Valid()) Fail(errno);
  return copy;
}

bool FileSlot::Unchanged() const {
  FileFacts now;
  if (Syscalls::Status(fd_.Get(), now) != 0) Fail(errno);
  return now.size == opened_.size && now.modified == opened_.modified &&
         now.changed == opened_.changed;
}

namespace {

// What changing the mode or owner answers on a file we have just made ourselves where the
// filesystem cannot make the change: it is the medium, not a permission.
bool CannotChange(int err) {
  return err == EPERM || err == ENOSYS || err == EOPNOTSUPP;
}

}  // namespace

std::uint32_t FileSlot::Umask() {
  return Syscalls::Umask();
}

std::uint32_t FileSlot::CreateMode() {
  return 0666 & ~Umask();
}

void FileSlot::Restore(const FileAttributes& attributes) {
  // A medium that keeps no mode, or no such time (FAT), keeps what it can.
  const std::uint32_t mode = (attributes.mode & FileAttributes::kModeBits) & ~Umask();
  if (Syscalls::Fchmod(fd_.Get(), mode) != 0 && !CannotChange(errno)) Fail(errno);
  if (Syscalls::SetModified(fd_.Get(), {attributes.seconds, attributes.nanoseconds}) != 0 &&
      !CannotChange(errno))
    Fail(errno);
}

void FileSlot::Create(const FileFacts* replacing, std::uint32_t createMode) {
  assert(!IsOpen());
  if (path_.empty()) Fail(ENOENT);
  fd_.Reset(Syscalls::Create(path_.c_str(),
                             OpenMode::ReadWrite | OpenMode::Exclusive | OpenMode::NoFollow, 0666));
  if (!fd_.Valid()) Fail(errno);
  position_ = 0;
  if (replacing == nullptr) return;
  // Most old files already have what a plain create gives, and need no change.
  static const std::uint32_t user = Syscalls::EffectiveUser();
  static const std::uint32_t group = Syscalls::EffectiveGroup();
  // Owner first: a change of owner clears the set-id bits that the mode then restores.
  // Root can give the file any owner; anyone else keeps their own, and may still take
  // over the old group when they belong to it.
  // Media without owners or modes (FAT, exFAT, FUSE filesystems that have no chmod) refuse
  // the change: there the old file had none to keep either.
  const bool root = user == 0;
  if ((root && replacing->owner != user) || replacing->group != group) {
    if (Syscalls::Fchown(fd_.Get(), root ? std::optional(replacing->owner) : std::nullopt,
                         replacing->group) != 0 &&
        !CannotChange(errno))
      Fail(errno);
  }
  const std::uint32_t mode = replacing->mode & FileFacts::kPermissionBits;
  if (mode != createMode && Syscalls::Fchmod(fd_.Get(), mode) != 0 && !CannotChange(errno))
    Fail(errno);
}

std::size_t FileSlot::Read(std::byte* buf, std::size_t count) {
  const std::int64_t r = Syscalls::Pread(fd_.Get(), buf, count, position_);
  if (r < 0) Fail(errno);
  position_ += static_cast<std::uint64_t>(r);
  return static_cast<std::size_t>(r);
}

void FileSlot::WriteAll(const std::byte* buf, std::size_t count) {
  PositionedIo::WriteAll(fd_.Get(), position_, std::span(buf, count), path_);
  position_ += count;
}

std::uint64_t FileSlot::Length() const {
  FileFacts facts;
  if (Syscalls::Status(fd_.Get(), facts) != 0) Fail(errno);
  return facts.size;
}

void FileSlot::StartWriteback() noexcept {
  Syscalls::StartWriteback(fd_.Get());
}

void FileSlot::Sync() {
  if (Syscalls::Fsync(fd_.Get()) != 0) Fail(errno);
}

void FileSlot::DataSync() {
  if (Syscalls::Fdatasync(fd_.Get()) != 0) Fail(errno);
}

void FileSlot::Close() {
  if (IsOpen() && fd_.Close() != 0) Fail(errno);
}

}  // namespace tesmarin
