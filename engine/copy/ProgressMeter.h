#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "engine/api/Notices.h"

namespace tesmarin {

// One bar for every stage of a run. Counts the work a run has done, from any number of
// threads, and passes the count on to the notices from the run's own thread, at most once
// per interval and once more at the end. The count only rises, and the total the notices
// see stays what the run planned at its start.
//
// The stages of a run cost differently per byte: a check reads every piece from its
// medium, while a rebuild reads the rest of each group again from the page cache that
// the check has just filled, and a hash of what was just written works from the page
// cache too. Each byte counts in units of its kind of work (Work), weighted by what it
// costs against a byte that goes through the medium, as measured (docs/PERFORMANCE.md,
// "One bar for every stage"), so that the bar and the time left move evenly through the
// stages. Such a byte counts as one unit: a plain split or join counts its bytes.
class ProgressMeter {
 public:
  enum class Work {
    Medium,  // a byte read from its medium or written onto one: checked, hashed, copied,
             // rebuilt into a piece
    Cached,  // a byte read again from the page cache, right after a check read it or a
             // copy wrote it: to rebuild from, to copy into an output or a new piece, to
             // code new recovery pieces, to hash or check what was written
  };
  // The units that bytes of work count.
  static std::uint64_t Units(Work work, std::uint64_t bytes) noexcept;

  // total: the units the run plans to count.
  ProgressMeter(Notices& notices, std::uint64_t total, std::chrono::milliseconds interval);

  // From any thread. Add(bytes) counts bytes of the work the run is doing (Doing); a
  // stage that runs beside another (hashing beside the copy) names its own.
  void Add(std::uint64_t bytes) noexcept {
    Count(Units(Work(work_.load(std::memory_order_relaxed)), bytes));
  }
  void Add(Work work, std::uint64_t bytes) noexcept { Count(Units(work, bytes)); }
  // The work that Add(bytes) counts from now on; Medium at first.
  void Doing(Work work) noexcept { work_.store(int(work), std::memory_order_relaxed); }
  // The piece being written or read; the highest one started is shown.
  void AtPiece(std::int64_t k) noexcept;
  // Raises the count, in units, to at least done. A stage of a run that had less to read
  // than it was planned for (a lost piece is not read) ends where it was planned to end,
  // so the bar neither stops short of its end nor runs past it.
  void Reach(std::uint64_t done) noexcept;
  std::uint64_t Done() const noexcept { return done_.load(std::memory_order_relaxed); }
  // The units that bytes of the work the run is doing count.
  std::uint64_t Counted(std::uint64_t bytes) const noexcept {
    return Units(Work(work_.load(std::memory_order_relaxed)), bytes);
  }

  // From the run's thread only.
  // The rest of the run turns out to be remaining units of work (a repair's check shows
  // what it rewrites, a check finds damage that the lengths did not show): the bar stays
  // where it is, and what is left of it now stands for that work. None left fills it.
  void Replan(std::uint64_t remaining);
  // A run that could not know its total at its start (a stream, TransferProgress::kUnknown)
  // learns it at its end, before the final report.
  void Learn(std::uint64_t total) { total_ = total; }
  void ReportIfDue();
  // The run has counted all it does: the bar is full.
  void ReportFinal();
  // Runs work on a thread of its own while this thread, the run's, reports the count as
  // work raises it: for a stage (a check, a rebuild) that reports nothing itself. work
  // gets a stop that the run's own stop requests too. Throws what work threw, or
  // OperationCancelled after a cancel.
  void While(std::stop_token stop, const std::function<void(std::stop_token)>& work);

 private:
  void Count(std::uint64_t units) noexcept { done_.fetch_add(units, std::memory_order_relaxed); }
  // Where the bar stands for a count: since the last Replan, each unit moves it by scale_.
  std::uint64_t Shown(std::uint64_t done) const;
  void Report();

  Notices& notices_;
  std::uint64_t total_;
  std::chrono::milliseconds interval_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<int> work_{int(Work::Medium)};
  std::atomic<std::int64_t> piece_{0};
  std::chrono::steady_clock::time_point lastReport_;
  // The bar at the last Replan, the count then, and the bar's move per unit since.
  std::uint64_t shownBase_ = 0;
  std::uint64_t doneBase_ = 0;
  double scale_ = 1.0;
  bool full_ = false;  // Replan(0): nothing is left
};

}  // namespace tesmarin
