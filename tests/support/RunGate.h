#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/sys/FaultSeam.h"

namespace tesmarin::testing {

// Holds a run at a chosen system call until the test lets it go on, so that a second run
// can be started while the first is in the middle of its work.
class RunGate {
 public:
  RunGate() = default;
  RunGate(const RunGate&) = delete;
  RunGate& operator=(const RunGate&) = delete;
  // Never leaves a run waiting.
  ~RunGate() { Release(); }

  // The thread that makes the k-th call of kind, counted from now, waits there.
  void HoldAt(SysCall kind, std::int64_t k) {
    FaultSeam::OnCall(kind, k, [this] {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    });
  }
  // Waits until a run is held; false if none came within a minute.
  bool WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return held_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace tesmarin::testing
