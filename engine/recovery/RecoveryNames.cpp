#include "engine/recovery/RecoveryNames.h"

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

std::string RecoveryNames::NameOf(std::int64_t file) const {
  return set_.Base() + ".dpr" + std::to_string(file);
}

std::optional<std::int64_t> RecoveryNames::NumberOf(std::string_view fileName) const {
  const std::string& key = set_.Key();
  if (!fileName.starts_with(key) || !fileName.substr(key.size()).starts_with(".dpr"))
    return std::nullopt;
  const std::string_view digits = fileName.substr(key.size() + 4);
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || digits.size() > 18)
    return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

void RecoveryNames::ForEachPresent(const std::function<void(std::int64_t)>& piece,
                                   const std::function<void(std::int64_t)>& recovery) const {
  FileQueries::ForEachEntry(PathRules::FolderOrDot(set_.Folder()), [&](const std::string& name) {
    if (const auto k = set_.NumberOf(name)) {
      piece(*k);
    } else if (const auto q = NumberOf(name)) {
      recovery(*q);
    }
  });
}

}  // namespace tesmarin
