#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>

namespace tesmarin {

// The kinds of system call that the engine makes (Syscalls), as the fault seam counts them.
enum class SysCall {
  Open,
  OpenFolder,  // a folder, to sync it or to lock on it
  Create,
  Read,
  Write,
  Copy,
  Rename,
  Link,
  Unlink,
  Close,
  Fsync,      // fsync and fdatasync
  Syncfs,     // a whole filesystem
  Writeback,  // the start of a file's write-back
  Chmod,      // fchmod, fchown and futimens
  Lock,
  Statvfs,    // the free space of a filesystem
  Duplicate,  // a second descriptor of an open file
  Status,     // the facts of an open file
  Lookup,     // a path looked at without opening it: its facts, a folder's names, a link
  Advise,     // a hint of how a file will be read
  Count
};

// A test hook in the file layer: it can count the system calls of each kind, make the
// k-th call of one kind fail with a chosen errno, and slow calls down. While nothing is
// armed, the only cost is one relaxed load of a flag per call.
class FaultSeam {
 public:
  static constexpr int kReturnZero = -1;

  // Count calls from now on; fail nothing.
  static void StartCounting();
  // Make the k-th call (1-based, counted from now) of kind fail with err. Every other
  // call goes through. For Read, Write and Copy, err may be kReturnZero: the call then
  // does nothing and answers 0 bytes (an end of file, a device that takes nothing, a
  // kernel that will not copy).
  static void FailNth(SysCall kind, std::int64_t k, int err);
  // Make every call of kind fail with err, as on a filesystem that lacks the feature.
  // It stays until Reset, through StartCounting and FailNth.
  static void Refuse(SysCall kind, int err);
  // Sleep this long before every call of kind (an artificially slow device).
  static void Delay(SysCall kind, std::chrono::microseconds delay);
  // Runs action on the calling thread just before the k-th call of kind (1-based, counted
  // from now), and lets the call go on: a power cut at an exact point, or a pause that
  // holds a run in the middle while a test starts another.
  static void OnCall(SysCall kind, std::int64_t k, std::function<void()> action);
  // Runs action on the calling thread before every call of kind from now on, until Reset
  // or until it is replaced (nullptr: none): a gate that holds a run at each call while a
  // test looks at it.
  static void BeforeEach(SysCall kind, std::function<void()> action);
  // Calls of kind since the last StartCounting or FailNth.
  static std::int64_t Calls(SysCall kind);
  // Whether the armed fault has been delivered.
  static bool Fired();
  // Back to no cost and no effect.
  static void Reset();

  static bool Enabled() { return enabled_.load(std::memory_order_relaxed); }
  // The seam's check at the top of each system call of the file layer, on every system:
  // the errno to fail the call with, or 0 to make the real call.
  static int Injected(SysCall kind) {
    if (!Enabled()) [[likely]]
      return 0;
    return Intercept(kind);
  }
  // The injected answer of a call that moves bytes: 0 bytes, or -1 with the errno.
  static std::int64_t InjectedCount(int err) {
    return err == kReturnZero ? 0 : (errno = err, -1);
  }
  // Called by the file layer while enabled: counts the call, sleeps if asked, and answers
  // the errno to fail it with, or 0.
  static int Intercept(SysCall kind);

  static const char* Name(SysCall kind);

 private:
  static std::atomic<bool> enabled_;
};

}  // namespace tesmarin
