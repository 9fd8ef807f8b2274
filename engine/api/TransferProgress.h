#pragma once

#include <cstdint>

namespace tesmarin {

// How far a running copy has got. Bytes count the data moved into pieces (split) or
// into the output (join); pieceNo is the piece being written or read.
struct TransferProgress {
  // The total of a run that reads a stream, whose length shows only at its end.
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::int64_t pieceNo = 0;

  // The whole percent that every view of the bar shows (its text, a window's title):
  // rounded down, so that 100 % means every byte is there.
  static int Percent(std::uint64_t done, std::uint64_t total) {
    if (total == 0 || done >= total) return 100;
    return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  }
};

}  // namespace tesmarin
