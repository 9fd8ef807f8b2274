#include "engine/commit/SetLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/commit/WorkingNames.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

bool SetLock::TryAcquire(const std::string& folder, const std::string& key, Mode mode) {
  Release();
  path_ = WorkingNames::OfKey(folder, key, WorkingNames::Kind::Lock);
  return Take(mode);
}

bool SetLock::Take(Mode mode) {
  mode_ = mode;
  // The lock file may be removed by its last holder between our open and our flock; a
  // lock on a file that no longer has the name is no lock, so check and try again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = Syscalls::Create(path_.c_str(), O_RDWR | O_NOFOLLOW, 0666);
    if (fd < 0) {
      const int err = errno;
      const bool readOnlyPlace = err == EROFS || err == EACCES || err == EPERM;
      if (mode == Mode::Exclusive || !readOnlyPlace) throw IoError(err, path_);
      fd = Syscalls::Open(path_.c_str(), O_RDONLY | O_NOFOLLOW);
      if (fd < 0) {
        held_ = true;  // nothing to lock against: nobody can write here
        return true;
      }
    }
    if (Syscalls::Flock(fd, mode == Mode::Shared ? LOCK_SH : LOCK_EX) != 0) {
      const int err = errno;
      Syscalls::Close(fd);
      if (err == EWOULDBLOCK) return false;
      throw IoError(err, path_);
    }
    struct stat held {};
    const auto named = FileQueries::LinkStat(path_);
    if (::fstat(fd, &held) == 0 && named && FileQueries::SameFile(held, *named)) {
      fd_ = fd;
      held_ = true;
      return true;
    }
    Syscalls::Close(fd);
  }
  return false;
}

bool SetLock::TryUpgrade() {
  if (mode_ == Mode::Exclusive) return held_;
  // flock converts a lock by letting it go and taking the new one, so another run may come
  // in between; the name check of Take covers that too.
  Release();
  return Take(Mode::Exclusive);
}

void SetLock::Release() noexcept {
  if (fd_ >= 0) {
    // Only an exclusive holder may remove the file, and only while the name is still its
    // file: a reader first checks that no other reader is left.
    if (mode_ == Mode::Exclusive || Syscalls::Flock(fd_, LOCK_EX) == 0) {
      struct stat held {};
      const auto named = FileQueries::LinkStat(path_);
      if (::fstat(fd_, &held) == 0 && named && FileQueries::SameFile(held, *named))
        Syscalls::Unlink(path_.c_str());
    }
    Syscalls::Close(fd_);
    fd_ = -1;
  }
  held_ = false;
}

}  // namespace tesmarin
