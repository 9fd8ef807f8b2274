#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>

namespace tesmarin {

// Work cut into numbered units, done by a few threads that each take the next unit not yet
// taken, so that units of unequal cost keep every thread busy and a unit's own buffers
// are all the memory a thread needs.
class ParallelUnits {
 public:
  // Calls work(unit, worker) for every unit in [0, count), worker being the number of the
  // thread in [0, threads) (threads < 1 counts as 1; a single one is the caller's own thread). Once
  // a unit fails or stop is requested no further unit starts; the first error is rethrown
  // when every thread has ended, else OperationCancelled after a stop.
  static void Run(std::uint64_t count, int threads, std::stop_token stop,
                  const std::function<void(std::uint64_t unit, int worker)>& work);
};

}  // namespace tesmarin
