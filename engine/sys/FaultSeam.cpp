/*
 * Keeps one mutex-guarded record of per-kind call counts, delays, refusals and hooks, with an
 * atomic flag in front of it. The arming methods change the record and raise the flag; Injected in
 * the header then sends each call to Intercept, which counts it and answers the errno to fail it
 * with. Settings of different methods add up until Reset clears them and lowers the flag.
 */
#include "engine/sys/FaultSeam.h"

#include <array>
#include <mutex>
#include <thread>

namespace tesmarin {

std::atomic<bool> FaultSeam::enabled_{false};

namespace {

// The arrays are indexed by SysCall, so Count is their size; as failKind or actionKind it means
// that nothing is armed, since no real call has that kind.
struct SeamState {
  std::mutex mutex;
  std::array<std::int64_t, static_cast<std::size_t>(SysCall::Count)> calls{};
  std::array<std::chrono::microseconds, static_cast<std::size_t>(SysCall::Count)> delays{};
  std::array<int, static_cast<std::size_t>(SysCall::Count)> refusals{};
  SysCall failKind = SysCall::Count;
  std::int64_t failAt = 0;
  int failErrno = 0;
  bool fired = false;
  SysCall actionKind = SysCall::Count;
  std::int64_t actionAt = 0;
  std::function<void()> action;
  std::array<std::function<void()>, static_cast<std::size_t>(SysCall::Count)> before;
};

SeamState& State() {
  static SeamState state;
  return state;
}

std::size_t Index(SysCall kind) {
  return static_cast<std::size_t>(kind);
}

}  // namespace

void FaultSeam::StartCounting() {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  s.calls.fill(0);
  s.failKind = SysCall::Count;
  s.fired = false;
  enabled_ = true;
}

void FaultSeam::FailNth(SysCall kind, std::int64_t k, int err) {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  s.calls.fill(0);
  s.failKind = kind;
  s.failAt = k;
  s.failErrno = err;
  s.fired = false;
  enabled_ = true;
}

void FaultSeam::Refuse(SysCall kind, int err) {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  s.refusals[Index(kind)] = err;
  enabled_ = true;
}

void FaultSeam::Delay(SysCall kind, std::chrono::microseconds delay) {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  s.delays[Index(kind)] = delay;
  enabled_ = true;
}

void FaultSeam::OnCall(SysCall kind, std::int64_t k, std::function<void()> action) {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  s.actionKind = kind;
  // Held as an absolute count: with 3 calls already counted, k = 2 gives 5. StartCounting and
  // FailNth set the counts back to 0, so call them before this, not after.
  s.actionAt = s.calls[Index(kind)] + k;
  s.action = std::move(action);
  enabled_ = true;
}

void FaultSeam::BeforeEach(SysCall kind, std::function<void()> action) {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  s.before[Index(kind)] = std::move(action);
  enabled_ = true;
}

std::int64_t FaultSeam::Calls(SysCall kind) {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  return s.calls[Index(kind)];
}

bool FaultSeam::Fired() {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  return s.fired;
}

void FaultSeam::Reset() {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  enabled_ = false;
  s.calls.fill(0);
  s.delays.fill(std::chrono::microseconds{0});
  s.refusals.fill(0);
  s.failKind = SysCall::Count;
  s.fired = false;
  s.actionKind = SysCall::Count;
  s.action = nullptr;
  s.before.fill(nullptr);
}

int FaultSeam::Intercept(SysCall kind) {
  SeamState& s = State();
  std::chrono::microseconds delay{0};
  int err = 0;
  std::function<void()> action;
  std::function<void()> before;
  {
    // Everything is decided and copied out under the lock, so a hook replaced meanwhile still runs
    // whole from its copy.
    std::lock_guard lock(s.mutex);
    before = s.before[Index(kind)];
    const std::int64_t n = ++s.calls[Index(kind)];
    delay = s.delays[Index(kind)];
    err = s.refusals[Index(kind)];
    // Tested after the refusal, so the armed fault's errno wins on that one call. The count moves
    // on past failAt, so later calls don't match again.
    if (kind == s.failKind && n == s.failAt) {
      err = s.failErrno;
      s.fired = true;
    }
    if (kind == s.actionKind && n == s.actionAt) {
      // Moved out and disarmed in the same step, so the action runs once even when several threads
      // make calls of this kind.
      action = std::move(s.action);
      s.actionKind = SysCall::Count;
    }
  }
  // Run without the lock: a hook may block for long, or use the seam itself, which would deadlock
  // on this non-recursive mutex.
  if (before) before();
  if (action) action();
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  return err;
}

const char* FaultSeam::Name(SysCall kind) {
  // In the order of SysCall; a new kind needs its name at the same place.
  static constexpr std::array<const char*, static_cast<std::size_t>(SysCall::Count)> names{
      "open", "folder",  "create", "read",   "write",  "copy",      "rename",
      "link", "unlink",  "close",  "fsync",  "syncfs", "writeback", "chmod",
      "lock", "statvfs", "dup",    "status", "lookup", "advise"};
  return kind == SysCall::Count ? "none" : names[Index(kind)];
}

}  // namespace tesmarin
