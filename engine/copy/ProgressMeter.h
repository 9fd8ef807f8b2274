#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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

  // From the run's thread only.
  void ReportIfDue();
  void ReportFinal();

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
