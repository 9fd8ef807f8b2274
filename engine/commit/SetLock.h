#pragma once

#include <string>

namespace tesmarin {

// The lock a run holds on a key (see WorkingNames) for as long as it works on the key's
// files: exclusive to write them, shared to only read them. It is flock(2) on a hidden
// lock file beside the files, so it works across processes, PID namespaces and machines
// that share a network folder, and a run that dies, however it dies, lets it go. The
// last holder removes the lock file, so that no lock file outlives the runs.
//
// Nobody waits: a key that is held answers "busy", and the run says so to the user.
class SetLock {
 public:
  enum class Mode { Shared, Exclusive };

  SetLock() = default;
  SetLock(const SetLock&) = delete;
  SetLock& operator=(const SetLock&) = delete;
  ~SetLock() { Release(); }

  // Takes the lock of key in folder; false when another run holds it. Throws IoError when
  // the lock file cannot be made, except that a reader in a folder it cannot write (a
  // disc, a share mounted read-only) goes on without a lock: nobody can change the files
  // there through this program either.
  bool TryAcquire(const std::string& folder, const std::string& key, Mode mode);
  // From shared to exclusive, without waiting; false (holding nothing) when busy.
  bool TryUpgrade();
  void Release() noexcept;

  bool Held() const { return held_; }

 private:
  bool Take(Mode mode);

  std::string path_;
  int fd_ = -1;
  Mode mode_ = Mode::Shared;
  bool held_ = false;
};

}  // namespace tesmarin
