#include "engine/copy/ProgressMeter.h"

#include <algorithm>

#include "engine/sys/AtomicMax.h"
#include "engine/sys/TaskGroup.h"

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

void ProgressMeter::Narrow(std::uint64_t total) {
  total_ = std::min(total_, std::max(total, done_.load(std::memory_order_relaxed)));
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
