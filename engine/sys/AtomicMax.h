#pragma once

#include <atomic>
#include <cstdint>

namespace tesmarin {

// A counter that several threads only ever raise, each to the highest value it has seen.
class AtomicMax {
 public:
  // Makes value at least atLeast, whatever other threads do meanwhile.
  template <typename T>
  static void Raise(std::atomic<T>& value, T atLeast) noexcept {
    T seen = value.load(std::memory_order_relaxed);
    while (seen < atLeast &&
           !value.compare_exchange_weak(seen, atLeast, std::memory_order_relaxed)) {
    }
  }
};

}  // namespace tesmarin
