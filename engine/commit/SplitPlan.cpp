#include "engine/commit/SplitPlan.h"

#include "engine/api/PathRules.h"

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

}  // namespace tesmarin
