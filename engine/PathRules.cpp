/*
 * Splits path strings into folder, name, extension and drive without touching the file system.
 * LastOf does the searching for the first three, reading whole characters so that the second byte
 * of a double-byte one is not taken for a separator. Native and Windows hand out shared, constant
 * rule sets.
 */
#include "PathRules.h"

namespace tesmarin {

PathRules::PathRules(std::string separators, bool driveRule, CodePage codePage)
    : separators_(std::move(separators)), driveRule_(driveRule), codePage_(codePage) {}

const PathRules& PathRules::Native() {
  static const PathRules rules("/", false, CodePage::SingleByte);
  return rules;
}

const PathRules& PathRules::Windows(CodePage codePage) {
  static const PathRules singleByte("\\:", true, CodePage::SingleByte);
  static const PathRules gbk("\\:", true, CodePage::Gbk);
  return codePage == CodePage::Gbk ? gbk : singleByte;
}

std::size_t PathRules::LastOf(const std::string& path, std::string_view chars) const {
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    // A lead byte at the very end has no trail byte to skip and is tested like a single-byte
    // character.
    if (codePage_ == CodePage::Gbk && byte >= 0x81 && byte <= 0xFE && i + 1 < path.size()) {
      ++i;  // skip the trail byte: it belongs to this character
      continue;
    }
    if (chars.find(path[i]) != std::string_view::npos) found = i;
  }
  return found;
}

std::string PathRules::Extension(const std::string& path) const {
  const std::size_t i = LastOf(path, "." + separators_);
  if (i == std::string::npos || path[i] != '.') return {};
  return path.substr(i);
}

std::string PathRules::RemoveExtension(const std::string& path) const {
  // Without an extension the size taken off is 0 and the path comes back whole.
  return path.substr(0, path.size() - Extension(path).size());
}

std::string PathRules::FileName(const std::string& path) const {
  const std::size_t i = LastOf(path, separators_);
  return i == std::string::npos ? path : path.substr(i + 1);
}

std::string PathRules::Directory(const std::string& path) const {
  const std::size_t i = LastOf(path, separators_);
  if (i == std::string::npos) return {};
  // For "/file" the separator is at index 0, and cutting before it would give the empty result of
  // a bare name.
  return path.substr(0, i == 0 ? 1 : i);
}

std::string PathRules::Drive(const std::string& path) const {
  if (!driveRule_ || path.size() < 2) return {};
  if (path[1] == ':') return path.substr(0, 2);
  if (path[0] != '\\' || path[1] != '\\') return {};
  // \\server\share: stop before the backslash that ends the share name.
  std::size_t i = 2;
  int slashes = 0;
  // For "\\srv\pub\x" i stops at index 9, the second backslash counted, and the step back below
  // leaves "\\srv\pub".
  while (i + 1 < path.size() && slashes < 2) {
    if (path[i] == '\\') ++slashes;
    if (slashes < 2) ++i;
  }
  if (path[i] == '\\') --i;
  return path.substr(0, i + 1);
}

}  // namespace tesmarin
