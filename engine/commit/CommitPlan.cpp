/*
 * Describes a commit as data: either a split's pieces with an optional checksum list, or one
 * single file, told apart by isSplit_. Split and Single fill the fields, from which FinalPath and
 * Removes answer which names arrive and which go. Serialize and Parse carry a split plan through
 * text and back; the folder is not in the text, so the caller of Parse supplies it.
 */
#include "engine/commit/CommitPlan.h"

#include <charconv>

#include "engine/api/PathRules.h"
#include "engine/commit/WorkingNames.h"

namespace tesmarin {

namespace {

constexpr char kHeader[] = "tesmarin-commit 1\nsplit ";

}  // namespace

CommitPlan CommitPlan::Split(std::string folder, std::string key, std::int64_t pieces,
                             bool checksum) {
  CommitPlan plan;
  plan.isSplit_ = true;
  plan.folder_ = std::move(folder);
  plan.key_ = std::move(key);
  plan.pieces_ = pieces;
  plan.checksum_ = checksum;
  // Built from the fields, since folder and key have been moved from by now.
  plan.set_ = PieceSet(PathRules::Within(plan.folder_, plan.key_));
  return plan;
}

CommitPlan CommitPlan::Single(const std::string& finalPath) {
  CommitPlan plan;
  plan.folder_ = PathRules::Directory(finalPath);
  plan.single_ = PathRules::FileName(finalPath);
  plan.key_ = WorkingNames::KeyOf(plan.single_);
  return plan;
}

std::int64_t CommitPlan::NewFiles() const {
  return isSplit_ ? pieces_ + (checksum_ ? 1 : 0) : 1;
}

// Pieces come first and the list last: with 3 pieces and a list, i = 3 names the list.
std::string CommitPlan::FinalPath(std::int64_t i) const {
  if (!isSplit_) return PathRules::Within(folder_, single_);
  return i < pieces_ ? set_.PieceName(i) : set_.ChecksumName();
}

// An old list goes only when the new set has none; pieces go from number pieces_ up, so with 3
// pieces number 2 stays and 3 goes.
bool CommitPlan::Removes(const std::string& fileName) const {
  if (!isSplit_) return false;
  // Asked for every entry of the folder: a piece name is told by the key and a number.
  if (fileName.size() == key_.size() + 10 && fileName.starts_with(key_) &&
      fileName.ends_with(".dp.sha256"))
    return !checksum_;
  const auto k = set_.NumberOf(fileName);
  return k && *k >= pieces_;
}

std::string CommitPlan::Serialize() const {
  // The key goes last and by length, so that any byte of a name is safe in it.
  return kHeader + std::to_string(pieces_) + " " + (checksum_ ? "1" : "0") + " " +
         std::to_string(key_.size()) + "\n" + key_;
}

std::optional<CommitPlan> CommitPlan::Parse(const std::string& folder, const std::string& text) {
  const std::string header = kHeader;
  if (text.compare(0, header.size(), header) != 0) return std::nullopt;
  const char* p = text.data() + header.size();
  const char* end = text.data() + text.size();
  std::int64_t pieces = 0;
  int checksum = 0;
  std::size_t keySize = 0;
  auto r = std::from_chars(p, end, pieces);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ' || pieces < 1) return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, checksum);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ' || checksum < 0 || checksum > 1)
    return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, keySize);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '\n') return std::nullopt;
  // The key must fill the rest exactly: after "3 1 5" five bytes follow the newline, so cut or
  // lengthened text gives nothing.
  if (static_cast<std::size_t>(end - (r.ptr + 1)) != keySize || keySize == 0) return std::nullopt;
  return Split(folder, std::string(r.ptr + 1, end), pieces, checksum == 1);
}

}  // namespace tesmarin
