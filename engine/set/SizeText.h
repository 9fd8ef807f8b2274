#pragma once

#include <cstdint>
#include <string>

namespace tesmarin {

// The size field's text as a 32-bit signed number, by the classic integer conversion:
// leading blanks, then an optional sign, then decimal digits, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X". Nothing may follow the digits, and the value must lie in
// the 32-bit signed range. Anything else throws ConvertError.
class SizeText {
 public:
  static std::int32_t ToInt32(const std::string& text);
  // Whether text is a number in decimal digits alone (after leading blanks and an
  // optional "+") that is greater than the largest ToInt32 takes: a size the user meant
  // but that is too large, rather than no number at all.
  static bool TooLarge(const std::string& text);
};

}  // namespace tesmarin
