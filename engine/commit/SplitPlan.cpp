/*
 * Lays a split's files out under one index and decides which folder entries its commit takes away.
 * Set indices run over the whole split; after Only, new-file indices run over the chosen files,
 * and PositionOf leads from the first kind to the second. Removal is judged on the exact name
 * first and, once IgnoreCase was called, on the name respelled with the plan's key.
 * FirstNotOursToRemove joins that judgement with the check of type and owner.
 */
#include "engine/commit/SplitPlan.h"

#include <algorithm>

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/FolderCase.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

SplitPlan::SplitPlan(std::string folder, std::string key, std::int64_t pieces, bool listed,
                     std::int64_t recovery)
    : CommitPlan(std::move(folder), std::move(key)),
      set_(PathRules::Within(Folder(), Key())),
      pieces_(pieces),
      listed_(listed),
      recovery_(recovery) {}

std::string SplitPlan::SetPath(std::int64_t i) const {
  // With 3 pieces and a list, 0 to 2 are pieces, 3 is the list and 4 is recovery piece 0, since
  // RecoveryIndex(0) is 4; without a list, recovery starts at 3.
  if (i < pieces_) return set_.PieceName(i);
  if (listed_ && i == pieces_) return set_.ChecksumName();
  return set_.RecoveryName(i - RecoveryIndex(0));
}

std::int64_t SplitPlan::PositionOf(std::int64_t index) const {
  if (!only_) return index;
  // Needs only_ ascending: with {2, 5}, index 5 gives 1. An absent index gives the place of the
  // next larger one, not an error.
  return std::lower_bound(only_->begin(), only_->end(), index) - only_->begin();
}

bool SplitPlan::Removes(std::string_view fileName) const {
  if (RemovesSpelled(fileName)) return true;
  return ignoreCase_ && !OwnSpelling(fileName).empty();
}

std::string SplitPlan::Spelled(const std::string& fileName) const {
  if (!ignoreCase_ || RemovesSpelled(fileName)) return fileName;
  const std::string ours = OwnSpelling(fileName);
  return ours.empty() ? fileName : ours;
}

std::string SplitPlan::OwnSpelling(std::string_view fileName) const {
  // The ending as the plan spells it (".dp3", ".dp.sha256"), after the key in any case.
  std::string lowered(fileName);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Lowering replaces single bytes, so the length measured here cuts fileName at the same place.
  const std::size_t rest = PieceSet::EndingLength(lowered);
  if (rest == 0 || rest == fileName.size()) return {};
  const std::string_view spelled = fileName.substr(0, fileName.size() - rest);
  std::string ours = Key() + lowered.substr(lowered.size() - rest);
  if (ours == fileName || !RemovesSpelled(ours)) return {};
  if (FolderCase::SameIgnoringAsciiCase(spelled, Key())) return ours;
  // Letters beyond ASCII fold by the filesystem's own table: only it can tell.
  const auto ascii = [](std::string_view s) {
    for (const char c : s)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  };
  if (ascii(spelled) && ascii(Key())) return {};
  return FolderCase::SameEntry(Folder(), std::string(fileName), ours) ? ours : std::string();
}

bool SplitPlan::RemovesSpelled(std::string_view fileName) const {
  // The exact size keeps out names with more text between key and ending.
  if (fileName.size() == Key().size() + PieceSet::kListEnding.size() &&
      fileName.starts_with(Key()) && fileName.ends_with(PieceSet::kListEnding))
    return !listed_;
  // With 3 pieces, .dp2 stays while .dp3 and .dp7 go.
  if (const auto k = set_.NumberOf(fileName)) return *k >= pieces_;
  const auto q = set_.RecoveryNumberOf(fileName);
  return q && *q >= recovery_;
}

bool SplitPlan::OursToRemove(const std::string& path) {
  static const std::uint32_t user = Syscalls::EffectiveUser();
  const auto facts = FileQueries::LinkStat(path);
  return !facts || (facts->IsRegular() && facts->owner == user);
}

std::optional<std::string> SplitPlan::FirstNotOursToRemove() const {
  std::optional<std::string> first;
  FileQueries::ForEachEntry(PathRules::FolderOrDot(Folder()), [&](const std::string& name) {
    if (!first && Removes(name) && !OursToRemove(PathRules::Within(Folder(), name))) first = name;
  });
  return first;
}

}  // namespace tesmarin
