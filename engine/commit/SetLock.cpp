#include "engine/commit/SetLock.h"

#include <cerrno>

#include "engine/api/PathRules.h"
#include "engine/commit/WorkingNames.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"
#include "engine/sys/RegularFile.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

// The last holder may remove the lock file between another run's open and its flock;
// that run then tries again, as many times as this.
constexpr int kAttempts = 100;

// The read-only answers of a place where nobody can write: a filesystem mounted
// read-only, and FUSE media (an ISO image) that have no create at all, though they let
// root pass every permission check before it.
bool ReadOnlyPlace(int err) {
  return err == EROFS || err == ENOSYS;
}

// What creating or opening the lock file for writing answers where this user may not.
bool MayNotWrite(int err) {
  return err == EACCES || err == EPERM || ReadOnlyPlace(err);
}

// The byte of the folder, placed by the key's hash, where a reader marks the key. Another
// key shares the byte once in 2^62: the two runs then stand back for each other, and
// nothing worse.
std::uint64_t MarkOf(const std::string& key) {
  return WorkingNames::Hash(key) >> 2;
}

// Whether the open lock file, of these facts, still has the lock file's name.
bool StillNamed(const std::string& path, const FileFacts& held) {
  const auto named = FileQueries::LinkStat(path);
  return named && FileQueries::SameFile(held, *named);
}

}  // namespace

SetLock::Result SetLock::TryAcquire(const std::string& folder, const std::string& key, Mode mode) {
  Release();
  folder_ = PathRules::FolderOrDot(folder);
  key_ = key;
  mode_ = mode;
  path_ = WorkingNames::OfKey(folder, key, WorkingNames::Kind::Lock);
  if (mode == Mode::Shared && MarkFolder()) {
    // Marked: a writer that comes from now on stands back. One that came before holds the
    // lock file by now, if there is one.
    if (!FileQueries::LinkStat(path_)) return Result::Held;
    const Result result = TakeFile(mode, false);
    if (result != Result::Held) mark_.Reset();
    return result;
  }
  removes_ = true;
  const Result result = TakeFile(mode, true);
  if (result == Result::Held && mode == Mode::Exclusive && ReaderMarked()) {
    Release();
    return Result::Busy;
  }
  return result;
}

SetLock::Result SetLock::TakeFile(Mode mode, bool create) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    RegularFile::Opened file;
    int createErr = 0;
    if (create) {
      file = RegularFile::OpenOrCreate(path_, OpenMode::ReadWrite | OpenMode::NoFollow, 0666);
      if (!file.notRegular && !file.fd.Valid() && !file.lookFailed && MayNotWrite(file.err))
        createErr = file.err;
    }
    // Not to be made, or not ours to make or to write: one that exists is locked through a
    // descriptor for reading, which flock takes in either mode.
    if (!create || createErr != 0)
      file = RegularFile::Open(path_, OpenMode::Read | OpenMode::NoFollow);
    if (file.notRegular) return Result::NotAFile;
    // Another user's lock file that this user may not even read: whether its owner still
    // holds it cannot be known, so it counts as held.
    if (!create && !file.lookFailed && (file.err == EACCES || file.err == EPERM))
      return Result::Busy;
    if (file.err == ENOENT && !file.lookFailed) {
      if (!create) return Result::Held;  // its last holder removed it: the mark does the rest
      if (createErr == 0) throw IoError(ENOENT, path_);  // no folder
      if (mode == Mode::Shared && ReadOnlyPlace(createErr)) return Result::Unlocked;
      // Nor could a writer create its files there: the medium, not an I/O error. (No
      // permission is told before, by the look at the folder: WritePlace.)
      if (ReadOnlyPlace(createErr)) return Result::ReadOnly;
      throw IoError(createErr, path_);
    }
    if (!file.fd.Valid()) throw IoError(file.err, path_);
    // Readers who may not write the folder lock through the file too: whatever the umask,
    // everyone may read it. It holds nothing. Where the mode cannot be changed, such a
    // reader finds the file unreadable and stands back, as for any lock it cannot see.
    if (create && createErr == 0 &&
        (file.facts.mode & FileFacts::kReadBits) != FileFacts::kReadBits)
      static_cast<void>(Syscalls::Fchmod(file.fd.Get(), file.facts.mode | FileFacts::kReadBits));
    const Result result = LockFile(file.fd, mode);
    if (result != Result::Held || fd_.Valid()) return result;
  }
  return Result::Busy;
}

SetLock::Result SetLock::LockFile(UniqueFd& fd, Mode mode) {
  if (Syscalls::Lock(fd.Get(), mode == Mode::Shared ? LockMode::Shared : LockMode::Exclusive) !=
      0) {
    if (errno != EWOULDBLOCK) throw IoError(errno, path_);
    return Result::Busy;
  }
  // A lock on a file that no longer has the name is no lock: the caller tries again.
  FileFacts held;
  if (Syscalls::Status(fd.Get(), held) != 0) throw IoError(errno, path_);
  if (StillNamed(path_, held)) fd_ = std::move(fd);
  return Result::Held;
}

bool SetLock::MarkFolder() {
  UniqueFd folder(Syscalls::OpenFolder(folder_.c_str()));
  if (!folder.Valid() || Syscalls::MarkFolder(folder.Get(), MarkOf(key_)) != 0) return false;
  mark_ = std::move(folder);
  return true;
}

bool SetLock::ReaderMarked() const {
  const UniqueFd folder(Syscalls::OpenFolder(folder_.c_str()));
  if (!folder.Valid()) throw IoError(errno, folder_);
  // A filesystem that keeps no such locks has no reader's mark either.
  bool marked = false;
  if (Syscalls::FolderMarked(folder.Get(), MarkOf(key_), marked) != 0) return false;
  return marked;
}

void SetLock::Release() noexcept {
  if (fd_.Valid() && removes_) {
    // Only an exclusive holder removes the file, and only while the name is still its
    // file: a reader that made it first checks that no other reader is left. A file it
    // cannot look at stays, and blocks nothing.
    FileFacts held;
    if ((mode_ == Mode::Exclusive || Syscalls::Lock(fd_.Get(), LockMode::Exclusive) == 0) &&
        Syscalls::Status(fd_.Get(), held) == 0 && StillNamed(path_, held))
      Syscalls::Unlink(path_.c_str());
  }
  fd_.Reset();
  mark_.Reset();
  removes_ = false;
}

}  // namespace tesmarin
