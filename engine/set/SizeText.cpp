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

  if (i == n) throw ConvertError(text);
  // The magnitude may reach 2^31 only for a negative number.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (; i < n; ++i) {
    const int d = Digits::Value(text[i], base);
    if (d < 0) throw ConvertError(text);
    value = value * base + d;
    if (value > limit) throw ConvertError(text);
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace tesmarin
