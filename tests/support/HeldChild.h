#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "engine/sys/FaultSeam.h"

namespace tesmarin::testing {

// A run in a child process, held at a chosen call until the test lets it go on: what a
// run in the test's own process meets while another process is in the middle of its
// work. The child may first become another user, or enter a namespace of its own.
class HeldChild {
 public:
  // In the child, body runs; the first time it calls hold (in whatever process it has
  // become), the kth call of kind, counted from then, waits until Release. body answers
  // the child's exit status.
  HeldChild(SysCall kind, std::int64_t k,
            const std::function<int(const std::function<void()>& hold)>& body);
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;
  // Never leaves a child behind.
  ~HeldChild();

  // Waits until the child is held; false when it ended first. The process id it is held
  // in, as that process sees it, goes to pid.
  bool WaitUntilHeld(pid_t* pid = nullptr);
  // Lets the child go on and answers its exit status, or 128 + the signal that ended it.
  int Release();

 private:
  int held_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t child_ = -1;
  int status_ = -1;
};

}  // namespace tesmarin::testing
