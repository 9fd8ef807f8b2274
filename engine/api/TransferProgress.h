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
};

}  // namespace tesmarin
