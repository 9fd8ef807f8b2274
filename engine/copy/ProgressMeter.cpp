#include "engine/copy/ProgressMeter.h"

#include "engine/sys/AtomicMax.h"

namespace tesmarin {

ProgressMeter::ProgressMeter(Notices& notices, std::uint64_t total,
                             std::chrono::milliseconds interval)
    : notices_(notices),
      total_(total),
      interval_(interval),
      lastReport_(std::chrono::steady_clock::now()) {}

void ProgressMeter::AtPiece(std::int64_t k) noexcept {
  AtomicMax::Raise(piece_, k);
}

void ProgressMeter::ReportIfDue() {
  if (std::chrono::steady_clock::now() - lastReport_ < interval_) return;
  Report();
  // The interval runs from the end of a report: however long the front end takes to show
  // it, the next one comes no sooner than that after it.
  lastReport_ = std::chrono::steady_clock::now();
}

void ProgressMeter::ReportFinal() {
  Report();
}

void ProgressMeter::Report() {
  notices_.Progress(
      {done_.load(std::memory_order_relaxed), total_, piece_.load(std::memory_order_relaxed)});
}

}  // namespace tesmarin
