#include "engine/commit/SplitPlan.h"

#include <unistd.h>

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

SplitPlan::SplitPlan(std::string folder, std::string key, std::int64_t pieces, bool listed)
    : CommitPlan(std::move(folder), std::move(key)),
      set_(PathRules::Within(Folder(), Key())),
      pieces_(pieces),
      listed_(listed) {}

std::string SplitPlan::FinalPath(std::int64_t i) const {
  return i < pieces_ ? set_.PieceName(i) : set_.ChecksumName();
}

bool SplitPlan::Removes(std::string_view fileName) const {
  if (fileName.size() == Key().size() + PieceSet::kListEnding.size() &&
      fileName.starts_with(Key()) && fileName.ends_with(PieceSet::kListEnding))
    return !listed_;
  const auto k = set_.NumberOf(fileName);
  return k && *k >= pieces_;
}

bool SplitPlan::OursToRemove(const std::string& path) {
  static const uid_t user = ::geteuid();
  const auto st = FileQueries::LinkStat(path);
  return !st || (S_ISREG(st->st_mode) && st->st_uid == user);
}

std::optional<std::string> SplitPlan::FirstNotOursToRemove() const {
  std::optional<std::string> first;
  FileQueries::ForEachEntry(PathRules::FolderOrDot(Folder()), [&](const std::string& name) {
    if (!first && Removes(name) && !OursToRemove(PathRules::Within(Folder(), name))) first = name;
  });
  return first;
}

}  // namespace tesmarin
