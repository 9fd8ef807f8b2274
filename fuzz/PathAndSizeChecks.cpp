/*
 * Tests one string by rules that need no stored answers: the parts of a path must rebuild it, and
 * a size text must convert as a second, separately written parser does. Check tries the path rules
 * first and the size rules only when those hold, so its answer is the first broken rule. No state
 * is kept between calls.
 */
#include "PathAndSizeChecks.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "engine/api/PathRules.h"
#include "engine/set/ConvertError.h"
#include "engine/set/SizeText.h"

namespace tesmarin {

namespace {

// The size text's value worked out another way: the prefix rules read by hand, the
// digits converted by std::from_chars. Nothing when the text is no valid number.
std::optional<std::int32_t> ReferenceValue(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (text.substr(i).starts_with("0x") || text.substr(i).starts_with("0X")) {
    base = 16;
    i += 2;
  }
  const std::string digits = text.substr(i);
  const std::string allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  // This also stops a second sign, which from_chars would take as a minus: "+-1" leaves "-1" here
  // and is no number.
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // The sign is applied in 64 bits, before the range check: "-$80000000" reads as 2147483648, too
  // large for 32 bits until it is negated to INT32_MIN.
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Answers the value, nothing for a ConvertError, and throws anything else on.
std::optional<std::int32_t> Convert(const std::string& text) {
  try {
    return SizeText::ToInt32(text);
  } catch (const ConvertError&) {
    return std::nullopt;
  }
}

std::string Show(const std::optional<std::int32_t>& v) {
  return v ? std::to_string(*v) : "invalid";
}

}  // namespace

std::string PathAndSizeChecks::Check(const std::string& input) {
  std::string problem = CheckPath(input);
  if (problem.empty()) problem = CheckSizeText(input);
  return problem;
}

std::string PathAndSizeChecks::CheckPath(const std::string& p) {
  const std::string ext = PathRules::Extension(p);
  const std::string name = PathRules::FileName(p);
  const std::string dir = PathRules::Directory(p);

  if (PathRules::RemoveExtension(p) + ext != p) return "path is not stem + extension";
  if (!ext.empty() && ext[0] != '.') return "extension without its dot";
  if (!p.ends_with(name)) return "file name is no tail of the path";
  if (!name.ends_with(ext)) return "extension is no tail of the file name";
  if (PathRules::FileName(name) != name) return "file name holds a separator";
  if (PathRules::Extension(ext) != ext) return "extension of the extension differs";
  if (name == p) {
    if (!dir.empty()) return "folder of a bare name";
  } else {
    // The folder, the separator that ends it (kept for the root), and the name.
    const bool root = dir.size() + name.size() == p.size();
    // For "d/a" with folder "d" and name "a", 1 + 1 + 1 is 3 and p[1] is the separator. The equal
    // sizes are tested first and keep the index inside p.
    const bool sep = dir.size() + 1 + name.size() == p.size() && p[dir.size()] == '/';
    if (!p.starts_with(dir) || !(root || sep)) return "path is not folder + name";
  }
  return "";
}

std::string PathAndSizeChecks::CheckSizeText(const std::string& text) {
  const std::optional<std::int32_t> value = Convert(text);
  const std::optional<std::int32_t> expected = ReferenceValue(text);
  // Two empty optionals are equal, so a text that both sides refuse passes here and ends at the
  // next line.
  if (value != expected)
    return "size text gives " + Show(value) + ", the reference " + Show(expected);
  if (!value) return "";
  if (Convert(" " + text) != value) return "a leading blank changes the value";
  // Tests whether there is a value, not what it is: an accepted 0 would fail here too.
  if (Convert(text + " ")) return "a trailing blank is accepted";
  // Whatever form the text had, its plain decimal form must convert to the same number: "$1A"
  // gives 26, and "26" must give 26 again.
  if (Convert(std::to_string(*value)) != value) return "the value's decimal text differs";
  return "";
}

}  // namespace tesmarin
