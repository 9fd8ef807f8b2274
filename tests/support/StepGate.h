#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "engine/sys/FaultSeam.h"

namespace tesmarin::testing {

// Holds a run at every system call of the kinds it is given until the test lets calls
// through, one at a time or all at once: the test then sees the run in the middle of its
// work, a step at a time, however fast or slow the machine is. A gate that goes away
// opens, so no run is ever left waiting on it.
class StepGate {
 public:
  StepGate() = default;
  StepGate(const StepGate&) = delete;
  StepGate& operator=(const StepGate&) = delete;
  ~StepGate() {
    onStop_.reset();
    Open();
    for (int kind = 0; kind < static_cast<int>(SysCall::Count); ++kind)
      if (held_[static_cast<std::size_t>(kind)]) FaultSeam::BeforeEach(SysCall(kind), nullptr);
  }

  // From now on, every call of kind waits at the gate.
  void HoldEach(SysCall kind) {
    held_[static_cast<std::size_t>(kind)] = true;
    // The hook keeps the state alive: a call already on its way through it when the gate
    // goes finds it open.
    FaultSeam::BeforeEach(kind, [state = state_] { state->Pass(); });
  }
  // Lets n more calls through.
  void Step(int n = 1) {
    std::lock_guard lock(state_->mutex);
    state_->permits += n;
    state_->changed.notify_all();
  }
  // Lets every call through, now and later.
  void Open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }
  // Opens, from the thread that asks for the stop, as soon as stop is requested: a run
  // that is cancelled, closed or destroyed while held goes on to undo its work.
  void OpenOnStop(std::stop_token stop) {
    onStop_.emplace(std::move(stop), std::function<void()>([this] { Open(); }));
  }
  // Calls waiting at the gate now.
  int Waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
  }
  // Calls let through so far (open or not).
  std::int64_t Passed() const {
    std::lock_guard lock(state_->mutex);
    return state_->passed;
  }
  // Steps given that no call has taken yet.
  std::int64_t Unused() const {
    std::lock_guard lock(state_->mutex);
    return state_->permits;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::int64_t permits = 0;
    std::int64_t passed = 0;
    int waiting = 0;
    bool open = false;

    void Pass() {
      std::unique_lock lock(mutex);
      ++waiting;
      changed.wait(lock, [this] { return open || permits > 0; });
      if (!open) --permits;
      --waiting;
      ++passed;
    }
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
  bool held_[static_cast<std::size_t>(SysCall::Count)] = {};
  std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

}  // namespace tesmarin::testing
