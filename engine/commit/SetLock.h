#pragma once

#include <string>

#include "engine/sys/UniqueFd.h"

namespace tesmarin {

// The lock a run holds on a key (see WorkingNames) for as long as it works on the key's
// files: exclusive to write them, shared to only read them. The kernel keeps it, so it
// works across processes, PID namespaces and machines that share a network folder, and a
// run that dies, however it dies, lets it go. Nobody waits: a key that is held answers
// Busy, and the run says so to the user.
//
// A writer takes flock(2) on a hidden lock file beside the files, which it creates if need
// be and removes when it is done; a lock file left by a run that was killed blocks nothing.
// A reader writes nothing, not even a lock file, so that it works the same in a folder of
// another user's: it marks the key on the folder itself, with a read lock (an open file
// description's fcntl lock, which a folder opened for reading takes) on one byte placed by
// the key's hash, and takes a shared flock on the lock file if there is one. A writer,
// once it holds the lock file, looks for a mark and stands back while there is one. Each
// sets its own sign before it looks for the other's, so of a reader and a writer that
// start together, at least one sees the other:
//  - the reader marks, then finds the lock file: while a writer holds it, its shared
//    flock fails, and it answers Busy; a writer that comes later sees the mark;
//  - the writer locks the file, then finds the mark: it answers Busy; a reader that comes
//    later finds the file locked.
// Where the filesystem keeps no locks on folders (some network filesystems), a reader
// takes the lock file's shared flock instead, creating the file if it may, as a writer
// does; where it may not, it opens an existing one for reading, which flock takes too.
// With neither, the place is read-only (a disc, an image, media mounted read-only: EROFS,
// or the ENOSYS of FUSE media), nobody can write there, and the reader goes on without a
// lock; anywhere else it is refused.
//
// A lock file that is no regular file (a link, a FIFO, a device, a folder, planted by
// someone) never disables the lock, and is never waited on: it answers NotAFile, and the
// run refuses, naming it.
class SetLock {
 public:
  enum class Mode { Shared, Exclusive };
  enum class Result {
    Held,      // the lock is ours
    Unlocked,  // a reader in a read-only place: nothing to lock against
    Busy,      // another run holds it
    NotAFile,  // something that is no regular file holds the lock file's name
    ReadOnly,  // a writer on media where nothing can be created (EROFS, ENOSYS)
  };

  SetLock() = default;
  SetLock(const SetLock&) = delete;
  SetLock& operator=(const SetLock&) = delete;
  ~SetLock() { Release(); }

  // Takes the lock of key in folder. Throws IoError when it can be neither made nor
  // done without.
  [[nodiscard]] Result TryAcquire(const std::string& folder, const std::string& key, Mode mode);
  void Release() noexcept;

  // The lock file's path, for a message about it.
  const std::string& Path() const { return path_; }

 private:
  // The lock file's flock in mode; create: make the file where it is missing.
  Result TakeFile(Mode mode, bool create);
  Result LockFile(UniqueFd& fd, Mode mode);
  bool MarkFolder();
  bool ReaderMarked() const;

  std::string folder_;
  std::string key_;
  std::string path_;
  UniqueFd fd_;           // the lock file, locked
  UniqueFd mark_;         // the folder, with the key's mark, for a reader
  bool removes_ = false;  // the file goes with its last holder (not a marked reader's)
  Mode mode_ = Mode::Shared;
};

}  // namespace tesmarin
