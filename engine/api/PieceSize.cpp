#include "engine/api/PieceSize.h"

#include <algorithm>

namespace tesmarin {

std::uint64_t PieceSize::KilobytesFor(std::uint64_t length, std::uint64_t pieces) {
  pieces = std::max<std::uint64_t>(pieces, 1);
  // ceil(ceil(length / pieces) / 1024), without overflow for any length.
  const std::uint64_t perPiece = length / pieces + (length % pieces != 0 ? 1 : 0);
  return std::max<std::uint64_t>(1, perPiece / 1024 + (perPiece % 1024 != 0 ? 1 : 0));
}

}  // namespace tesmarin
