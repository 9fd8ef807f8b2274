#include "engine/sys/ParallelUnits.h"

#include <algorithm>
#include <atomic>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/TaskGroup.h"

namespace tesmarin {

void ParallelUnits::Run(std::uint64_t count, int threads, std::stop_token stop,
                        const std::function<void(std::uint64_t unit, int worker)>& work) {
  std::atomic<std::uint64_t> next{0};
  // Each worker takes the next unit until none is left or the token asks it to stop.
  const auto loop = [&](int worker, const std::stop_token& token) {
    for (;;) {
      OperationCancelled::ThrowIfRequested(token);
      const std::uint64_t unit = next.fetch_add(1, std::memory_order_relaxed);
      if (unit >= count) return;
      work(unit, worker);
    }
  };
  const int workers = static_cast<int>(
      std::clamp<std::uint64_t>(count, 1, static_cast<std::uint64_t>(std::max(1, threads))));
  if (workers == 1) {
    loop(0, stop);
    return;
  }
  // The group stops the others on the first error and throws it once all have ended.
  TaskGroup group(stop);
  for (int w = 0; w < workers; ++w)
    group.Spawn([&loop, w](std::stop_token token) { loop(w, token); });
  group.Wait();
}

}  // namespace tesmarin
