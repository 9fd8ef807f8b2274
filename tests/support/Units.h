#pragma once

#include <cstdint>

namespace tesmarin {

// A kilobyte as the program counts it, for the tests' sizes.
inline constexpr std::uint64_t kKiB = 1024;

}  // namespace tesmarin
