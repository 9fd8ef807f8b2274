/*
 * Spells the file names of a piece set and reads the numbers back out of such names. Building
 * starts from the full base path, while matching compares names without a folder against the key,
 * the base's last component. Both matchers and the ending check leave the digits to one strict
 * parser, so a number has a single accepted spelling. The folder walks run each entry's name
 * through the matchers and hand on the numbers found.
 */
#include "engine/set/PieceSet.h"

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

// key_ is taken from base_, as the parameter has been moved from by then; this needs base_
// declared before key_.
PieceSet::PieceSet(std::string base) : base_(std::move(base)), key_(PathRules::FileName(base_)) {}

PieceSet PieceSet::OfPiece(const std::string& piece) {
  return PieceSet(PathRules::RemoveExtension(piece));
}

std::string PieceSet::PieceName(std::int64_t k) const {
  return base_ + std::string(kPieceMark) + std::to_string(k);
}

std::string PieceSet::ChecksumName() const {
  return base_ + std::string(kListEnding);
}

std::string PieceSet::RecoveryName(std::int64_t q) const {
  return base_ + std::string(kRecoveryMark) + std::to_string(q);
}

std::vector<std::string> PieceSet::PieceFileNames(std::span<const std::int64_t> pieces) const {
  std::vector<std::string> names;
  names.reserve(pieces.size());
  for (const std::int64_t k : pieces) names.push_back(PathRules::FileName(PieceName(k)));
  return names;
}

std::vector<std::string> PieceSet::RecoveryFileNames(std::span<const std::int64_t> files) const {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const std::int64_t q : files) names.push_back(PathRules::FileName(RecoveryName(q)));
  return names;
}

std::string PieceSet::Folder() const {
  return PathRules::Directory(base_);
}

std::optional<std::int64_t> PieceSet::NumberIn(std::string_view digits) {
  // "0" passes but "07" does not, so no two names give the same number. Eighteen digits stay below
  // 10^18, so the sum cannot overflow 64 bits.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || digits.size() > 18)
    return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<std::int64_t> PieceSet::NumberOf(std::string_view fileName) const {
  // Asked for every entry of a folder that may hold many thousand pieces: no copies.
  if (!fileName.starts_with(key_) || !fileName.substr(key_.size()).starts_with(kPieceMark))
    return std::nullopt;
  // For a recovery piece such as ".dpr1" the rest is "r1", which NumberIn refuses.
  return NumberIn(fileName.substr(key_.size() + kPieceMark.size()));
}

std::optional<std::int64_t> PieceSet::RecoveryNumberOf(std::string_view fileName) const {
  if (!fileName.starts_with(key_) || !fileName.substr(key_.size()).starts_with(kRecoveryMark))
    return std::nullopt;
  return NumberIn(fileName.substr(key_.size() + kRecoveryMark.size()));
}

std::size_t PieceSet::EndingLength(std::string_view fileName) {
  if (fileName.ends_with(kListEnding)) return kListEnding.size();
  // The last mark counts: "a.dp1.dp7" gives 4, leaving "a.dp1" as the set's name.
  const std::size_t mark = fileName.rfind(kPieceMark);
  if (mark == std::string_view::npos) return 0;
  std::string_view number = fileName.substr(mark + kPieceMark.size());
  // A recovery piece's "r" comes between the mark and its number.
  if (number.starts_with('r')) number.remove_prefix(1);
  if (!NumberIn(number)) return 0;
  return fileName.size() - mark;
}

void PieceSet::ForEachPresent(const std::function<void(std::int64_t)>& piece,
                              const std::function<void(std::int64_t)>& recovery) const {
  FileQueries::ForEachEntry(PathRules::FolderOrDot(Folder()), [&](const std::string& name) {
    if (const auto k = NumberOf(name)) {
      piece(*k);
    } else if (const auto q = RecoveryNumberOf(name)) {
      recovery(*q);
    }
  });
}

void PieceSet::ForEachPresent(const std::function<void(std::int64_t)>& visit) const {
  FileQueries::ForEachEntry(PathRules::FolderOrDot(Folder()), [&](const std::string& name) {
    // Only the name is judged here; SetCheck looks for itself whether a regular file is behind it.
    if (const auto k = NumberOf(name)) visit(*k);
  });
}

}  // namespace tesmarin
