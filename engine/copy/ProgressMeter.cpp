#include "engine/copy/ProgressMeter.h"

#include <algorithm>
#include <cmath>

#include "engine/sys/AtomicMax.h"
#include "engine/sys/TaskGroup.h"

namespace tesmarin {

namespace {

// Thousandths of a unit per byte of each kind of work, from the runs in docs/PERFORMANCE.md
// ("One bar for every stage"): a set of 1 GiB on a medium that reads 120 MB/s, as a USB
// disk does, each stage's seconds per byte against those of its check.
std::uint64_t PerMille(ProgressMeter::Work work) noexcept {
  return work == ProgressMeter::Work::Cached ? 40 : 1000;
}

}  // namespace

std::uint64_t ProgressMeter::Units(Work work, std::uint64_t bytes) noexcept {
  const std::uint64_t perMille = PerMille(work);
  if (perMille == 1000) return bytes;
  // Whole kilobytes first: no overflow for any file a disk holds.
  return bytes / 1000 * perMille + bytes % 1000 * perMille / 1000;
}

ProgressMeter::ProgressMeter(Notices& notices, std::uint64_t total,
                             std::chrono::milliseconds interval)
    : notices_(notices),
      total_(total),
      interval_(interval),
      lastReport_(std::chrono::steady_clock::now()) {}

void ProgressMeter::AtPiece(std::int64_t k) noexcept {
  AtomicMax::Raise(piece_, k);
}

void ProgressMeter::Reach(std::uint64_t done) noexcept {
  AtomicMax::Raise(done_, done);
}

void ProgressMeter::While(std::stop_token stop,
                          const std::function<void(std::stop_token)>& work) {
  TaskGroup group(std::move(stop));
  group.Spawn(work);
  // A zero interval (every change reported) still sleeps a little between looks.
  group.Wait(std::max(interval_, std::chrono::milliseconds(1)), [this] { ReportIfDue(); });
}

std::uint64_t ProgressMeter::Shown(std::uint64_t done) const {
  if (full_) return total_;
  const double moved = double(done - std::min(done, doneBase_)) * scale_;
  return std::min(total_, shownBase_ + static_cast<std::uint64_t>(std::llround(moved)));
}

void ProgressMeter::Replan(std::uint64_t remaining) {
  const std::uint64_t done = Done();
  const std::uint64_t shown = Shown(done);
  shownBase_ = shown;
  doneBase_ = done;
  full_ = remaining == 0;
  scale_ = full_ ? 1.0 : double(total_ - shown) / double(remaining);
}

void ProgressMeter::ReportIfDue() {
  if (std::chrono::steady_clock::now() - lastReport_ < interval_) return;
  Report();
  // The interval runs from the end of a report: however long the front end takes to show
  // it, the next one comes no sooner than that after it.
  lastReport_ = std::chrono::steady_clock::now();
}

void ProgressMeter::ReportFinal() {
  full_ = true;
  Report();
}

void ProgressMeter::Report() {
  notices_.Progress({Shown(Done()), total_, piece_.load(std::memory_order_relaxed)});
}

}  // namespace tesmarin
