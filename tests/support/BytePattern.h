#pragma once

#include <cstdint>
#include <string>

namespace tesmarin::testing {

// The bytes the tests write into their files: each depends on its offset and on a seed, so
// that a misplaced, lost or doubled block shows, and two seeds give two different files.
// Neither GoogleTest nor Qt: the window's tests may use it too.
class BytePattern {
 public:
  static char At(std::uint64_t offset, unsigned seed) {
    const std::uint64_t x = offset * 2654435761u + seed * 40503u;
    return static_cast<char>((x >> 13) ^ (x >> 3));
  }
  // size bytes of the pattern, starting at offset from.
  static std::string Of(std::uint64_t size, unsigned seed = 1, std::uint64_t from = 0) {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = At(from + i, seed);
    return bytes;
  }
};

}  // namespace tesmarin::testing
