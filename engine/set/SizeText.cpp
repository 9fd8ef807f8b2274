/*
 * Reads a size in one pass from left to right, where a flaw anywhere makes ToInt32 throw. TooLarge
 * scans the text afresh without throwing, so a caller can tell an oversized decimal number from
 * text that is no number.
 */
#include "engine/set/SizeText.h"

#include "engine/set/ConvertError.h"
#include "engine/sys/Digits.h"

namespace tesmarin {

std::int32_t SizeText::ToInt32(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  int base = 10;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }

  // Text of blanks alone, or a sign or prefix without digits such as "0x", ends here.
  if (i == n) throw ConvertError(text);
  // The magnitude may reach 2^31 only for a negative number.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (; i < n; ++i) {
    const int d = Digits::Value(text[i], base);
    if (d < 0) throw ConvertError(text);
    value = value * base + d;
    // Checked after each digit, so the value carried on is at most 2^31 and the next step cannot
    // overflow 64 bits.
    if (value > limit) throw ConvertError(text);
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

bool SizeText::TooLarge(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  if (text[i] == '+') ++i;
  if (i == text.size()) return false;
  std::int64_t value = 0;
  bool large = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > 2147483647LL) {
      // The scan goes on, because a later character such as the "x" in "9999999999x" still makes
      // the answer false.
      large = true;
      value = 2147483648LL;  // no overflow, however many digits follow
    }
  }
  return large;
}

}  // namespace tesmarin
