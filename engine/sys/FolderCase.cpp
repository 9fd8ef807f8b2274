#include "engine/sys/FolderCase.h"

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string FolderCase::OtherCase(std::string_view name) {
  std::string other(name);
  for (char& c : other) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return other;
}

bool FolderCase::SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool FolderCase::Insensitive(const std::string& folder, const std::string& existingName) {
  const std::string other = OtherCase(existingName);
  if (other == existingName) return false;
  // A case-sensitive folder answers "no such file": the one look that most runs make.
  const auto otherSt = FileQueries::LinkStat(PathRules::Within(folder, other));
  if (!otherSt) return false;
  const auto st = FileQueries::LinkStat(PathRules::Within(folder, existingName));
  if (!st) return false;
  if (FileQueries::SameFile(*st, *otherSt)) return true;
  // FUSE media number each name looked up on their own, so one file may answer with two
  // numbers. Then the folder tells: if no entry is spelled the other way, the lookup
  // found ours under a name of another case. An entry of that spelling, even one planted
  // to make us believe the folder ignores case, says it does not.
  bool spelled = false;
  FileQueries::ForEachEntry(PathRules::FolderOrDot(folder),
                            [&](const std::string& name) { spelled = spelled || name == other; });
  return !spelled;
}

bool FolderCase::SameEntry(const std::string& folder, const std::string& a, const std::string& b) {
  const auto first = FileQueries::LinkStat(PathRules::Within(folder, a));
  if (!first) return false;
  const auto second = FileQueries::LinkStat(PathRules::Within(folder, b));
  return second && FileQueries::SameFile(*first, *second);
}

}  // namespace tesmarin
