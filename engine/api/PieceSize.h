#pragma once

#include <cstdint>
#include <string>

namespace tesmarin {

// Piece lengths chosen for the user rather than typed.
class PieceSize {
 public:
  // The smallest whole number of kilobytes that cuts length bytes into at most pieces
  // pieces with data (the empty last piece that ends a set does not count): 10,000 bytes
  // into at most 3 pieces gives 4 KB. At least 1.
  static std::uint64_t KilobytesFor(std::uint64_t length, std::uint64_t pieces);
  // Whether a split reads sizeText as a number, whatever its value: one it converts (the
  // size field's integer conversion), or decimal digits beyond its range. A split refuses
  // either when it is no size, with its message; anything else is no number at all.
  static bool IsNumber(const std::string& sizeText);
};

}  // namespace tesmarin
