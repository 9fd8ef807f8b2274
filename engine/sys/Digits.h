#pragma once

#include <cstdint>
#include <string>

namespace tesmarin {

// Digits in base 10 and 16, as the size text, the checksum list and the working names
// write them.
class Digits {
 public:
  // The value of digit c in base (10 or 16, either case for hex), or -1.
  static int Value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    return v < base ? v : -1;
  }
  // The lowercase hex digit of the low four bits of v.
  static char Hex(unsigned v) { return "0123456789abcdef"[v & 0xF]; }
  // value in exactly width lowercase hex digits (the low 4 * width bits).
  static std::string Hex(std::uint64_t value, int width) {
    std::string hex(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i, value >>= 4) hex[static_cast<std::size_t>(i)] = Hex(value);
    return hex;
  }
};

}  // namespace tesmarin
