/*
 * Looks texts up in the message catalogue, and fills values into a translated sentence in one
 * pass, so a "%" inside a value is never expanded.
 */
#include "engine/api/Tr.h"

#include <vector>

#include "engine/sys/Catalog.h"

namespace tesmarin {

const char* Tr(const char* chinese) { return Catalog::Text(chinese); }

const char* TrN(const char* chinese, const char* chinesePlural, unsigned long n) {
  return Catalog::Plural(chinese, chinesePlural, n);
}

std::string Fill(std::string_view format, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> parts(values);
  std::string text;
  text.reserve(format.size() + 64);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      text += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      text += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t position = 0;
    // The cap ends the scan after at most three digits, so a long number cannot overflow.
    while (j < format.size() && format[j] >= '0' && format[j] <= '9' && position < 100)
      position = position * 10 + static_cast<std::size_t>(format[j++] - '0');
    std::size_t which = next;
    if (position > 0 && j + 1 < format.size() && format[j] == '$') {
      which = position - 1;
      ++j;
    } else {
      j = i + 1;
    }
    // Only the "%" is copied here; the characters after it follow as plain text.
    if (format[j] != 's') {
      text += format[i];
      continue;
    }
    if (which < parts.size()) text += parts[which];
    // "%1$s %s" takes values 1 and 2, but "%2$s %s" takes 2, then 1.
    if (which == next) ++next;
    i = j;
  }
  return text;
}

}  // namespace tesmarin
