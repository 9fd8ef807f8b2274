/*
 * Works out a piece length from a wanted number of pieces, and tells whether a size text is a
 * number by trying to convert it.
 */
#include "engine/api/PieceSize.h"

#include <algorithm>

#include "engine/set/ConvertError.h"
#include "engine/set/SizeText.h"

namespace tesmarin {

std::uint64_t PieceSize::KilobytesFor(std::uint64_t length, std::uint64_t pieces) {
  pieces = std::max<std::uint64_t>(pieces, 1);
  // ceil(ceil(length / pieces) / 1024), without overflow for any length.
  const std::uint64_t perPiece = length / pieces + (length % pieces != 0 ? 1 : 0);
  // 10,000 bytes in 3 pieces: 3,334 each, which is 3 KB and 262 bytes, so 4.
  return std::max<std::uint64_t>(1, perPiece / 1024 + (perPiece % 1024 != 0 ? 1 : 0));
}

bool PieceSize::IsNumber(const std::string& sizeText) {
  if (SizeText::TooLarge(sizeText)) return true;
  try {
    SizeText::ToInt32(sizeText);
    return true;
  } catch (const ConvertError&) {
    return false;
  }
}

}  // namespace tesmarin
