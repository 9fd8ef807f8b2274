#include "engine/sys/FileSlot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

FileSlot::~FileSlot() {
  CloseQuietly();
}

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
  // O_NONBLOCK: a FIFO that took the name is not waited on; a regular file ignores it.
  const int fd = Syscalls::Open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) Fail(errno);
  fd_ = fd;
  position_ = 0;
  if (::fstat(fd_, &opened_) != 0) Fail(errno);
  if (!S_ISREG(opened_.st_mode)) {
    CloseQuietly();
    Fail(EACCES);
  }
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);  // advice only; failure is harmless
}

void FileSlot::OpenSame(const FileSlot& other) {
  assert(!IsOpen());
  path_ = other.path_;
  const int fd = ::fcntl(other.fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) Fail(errno);
  fd_ = fd;
  position_ = 0;
  opened_ = other.opened_;
}

bool FileSlot::Unchanged() const {
  struct stat now {};
  if (::fstat(fd_, &now) != 0) Fail(errno);
  return now.st_size == opened_.st_size && now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == opened_.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == opened_.st_ctim.tv_nsec;
}

std::uint64_t FileSlot::Stamp(const struct stat& st) noexcept {
  std::uint64_t stamp = 0xcbf29ce484222325;  // FNV-1a over each field's 64 bits
  for (const auto field : {static_cast<std::uint64_t>(st.st_size),
                           static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                           static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                           static_cast<std::uint64_t>(st.st_ctim.tv_sec),
                           static_cast<std::uint64_t>(st.st_ctim.tv_nsec)})
    for (int b = 0; b < 64; b += 8) stamp = (stamp ^ ((field >> b) & 0xff)) * 0x100000001b3;
  return stamp;
}

namespace {

// What fchmod and fchown answer on a file we have just made ourselves where the
// filesystem cannot make the change: it is the medium, not a permission.
bool CannotChange(int err) {
  return err == EPERM || err == ENOSYS || err == EOPNOTSUPP;
}

}  // namespace

mode_t FileSlot::Umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

mode_t FileSlot::CreateMode() {
  return 0666 & ~Umask();
}

void FileSlot::Restore(const FileAttributes& attributes) {
  // A medium that keeps no mode, or no such time (FAT), keeps what it can.
  const mode_t mode = static_cast<mode_t>(attributes.mode & FileAttributes::kModeBits) & ~Umask();
  if (Syscalls::Fchmod(fd_, mode) != 0 && !CannotChange(errno)) Fail(errno);
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(attributes.seconds),
                              static_cast<long>(attributes.nanoseconds)}};
  if (Syscalls::Futimens(fd_, times) != 0 && !CannotChange(errno)) Fail(errno);
}

void FileSlot::Create(const struct stat* replacing, mode_t createMode) {
  assert(!IsOpen());
  if (path_.empty()) Fail(ENOENT);
  const int fd = Syscalls::Create(path_.c_str(), O_RDWR | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) Fail(errno);
  fd_ = fd;
  position_ = 0;
  if (replacing == nullptr) return;
  // Most old files already have what a plain create gives, and need no change.
  static const uid_t user = ::geteuid();
  static const gid_t group = ::getegid();
  // Owner first: a change of owner clears the set-id bits that the mode then restores.
  // Root can give the file any owner; anyone else keeps their own, and may still take
  // over the old group when they belong to it.
  // Media without owners or modes (FAT, exFAT, FUSE filesystems that have no chmod) refuse
  // the change: there the old file had none to keep either.
  const bool root = user == 0;
  if ((root && replacing->st_uid != user) || replacing->st_gid != group) {
    if (Syscalls::Fchown(fd_, root ? replacing->st_uid : static_cast<uid_t>(-1),
                         replacing->st_gid) != 0 &&
        !CannotChange(errno))
      Fail(errno);
  }
  const mode_t mode = replacing->st_mode & 07777;
  if (mode != createMode && Syscalls::Fchmod(fd_, mode) != 0 && !CannotChange(errno)) Fail(errno);
}

std::size_t FileSlot::Read(std::byte* buf, std::size_t count) {
  const ssize_t r = Syscalls::Pread(fd_, buf, count, position_);
  if (r < 0) Fail(errno);
  position_ += r;
  return static_cast<std::size_t>(r);
}

void FileSlot::WriteAll(const std::byte* buf, std::size_t count) {
  while (count > 0) {
    const ssize_t r = Syscalls::Pwrite(fd_, buf, count, position_);
    if (r < 0) Fail(errno);
    if (r == 0) Fail(ENOSPC);
    position_ += r;
    buf += r;
    count -= static_cast<std::size_t>(r);
  }
}

std::uint64_t FileSlot::Length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void FileSlot::StartWriteback() noexcept {
  Syscalls::StartWriteback(fd_);
}

void FileSlot::Sync() {
  if (Syscalls::Fsync(fd_) != 0) Fail(errno);
}

void FileSlot::DataSync() {
  if (Syscalls::Fdatasync(fd_) != 0) Fail(errno);
}

void FileSlot::Close() {
  if (!IsOpen()) return;
  const int fd = fd_;
  fd_ = -1;
  if (Syscalls::Close(fd) != 0) Fail(errno);
}

void FileSlot::CloseQuietly() noexcept {
  if (!IsOpen()) return;
  Syscalls::Close(fd_);
  fd_ = -1;
}

}  // namespace tesmarin
