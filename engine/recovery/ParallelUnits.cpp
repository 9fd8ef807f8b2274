/*
 * Hands the unit numbers from 0 to count - 1 to a few threads, the caller's among them, through
 * one shared counter, and rethrows the first exception once all have joined.
 */
#include "engine/recovery/ParallelUnits.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/api/OperationCancelled.h"

namespace tesmarin {

void ParallelUnits::Run(std::uint64_t count, int threads, std::stop_token stop,
                        const std::function<void(std::uint64_t unit, int worker)>& work) {
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr firstError;
  const auto loop = [&](int worker) {
    try {
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) return;
        if (stop.stop_requested()) throw OperationCancelled();
        const std::uint64_t unit = next.fetch_add(1, std::memory_order_relaxed);
        if (unit >= count) return;
        work(unit, worker);
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      // Later errors are dropped, and the other workers stop before their next unit, not within
      // one.
      if (!firstError) firstError = std::current_exception();
      failed = true;
    }
  };
  // Never more workers than units: 3 units on 8 threads give workers 0 to 2, and no units still
  // give worker 0.
  const int workers = static_cast<int>(
      std::clamp<std::uint64_t>(count, 1, static_cast<std::uint64_t>(std::max(1, threads))));
  {
    std::vector<std::jthread> others;
    for (int w = 1; w < workers; ++w) others.emplace_back(loop, w);
    loop(0);
  }  // joins
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace tesmarin
