#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "engine/api/Notices.h"

namespace tesmarin {

// Counts the bytes a run has moved, from any number of copying threads, and passes the
// count on to the notices from the run's own thread, at most once per interval and once
// more at the end. The count only rises.
class ProgressMeter {
 public:
  ProgressMeter(Notices& notices, std::uint64_t total, std::chrono::milliseconds interval);

  // From any thread.
  void Add(std::uint64_t bytes) noexcept { done_.fetch_add(bytes, std::memory_order_relaxed); }
  // The piece being written or read; the highest one started is shown.
  void AtPiece(std::int64_t k) noexcept;
  // Raises the count to at least done. A stage of a run that had less to read than it
  // was planned for (a lost piece is not read) ends where it was planned to end, so the
  // bar neither stops short of its end nor runs past it.
  void Reach(std::uint64_t done) noexcept;
  std::uint64_t Done() const noexcept { return done_.load(std::memory_order_relaxed); }

  // From the run's thread only.
  // Lowers the total to what is done plus what the run now knows is left, once a stage
  // has shown how much is left (a repair learns from its check what it rewrites). The
  // count is never passed: the bar only moves forward.
  void Narrow(std::uint64_t total);
  void ReportIfDue();
  void ReportFinal();
  // Runs work on a thread of its own while this thread, the run's, reports the count as
  // work raises it: for a stage (a check, a rebuild) that reports nothing itself. work
  // gets a stop that the run's own stop requests too. Throws what work threw, or
  // OperationCancelled after a cancel.
  void While(std::stop_token stop, const std::function<void(std::stop_token)>& work);

 private:
  void Report();

  Notices& notices_;
  std::uint64_t total_;
  std::chrono::milliseconds interval_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::int64_t> piece_{0};
  std::chrono::steady_clock::time_point lastReport_;
};

}  // namespace tesmarin
