/*
 * Maps a source path to the names of its numbered pieces and back, and asks the folder which of
 * them are there. A name is built by appending ".dp" and the number to source_, and read back by
 * stripping that same prefix and parsing the rest strictly, so a number has just one accepted
 * spelling. Nothing found on disk is kept: RunFrom and HighestPresent look again on each call.
 */
#include "PieceSet.h"

#include <limits>

#include "FileQueries.h"
#include "PathRules.h"

namespace tesmarin {

namespace {

// The number in a piece's name: decimal digits without a leading zero (but "0").
std::int64_t ParsePieceNumber(const std::string& digits) {
  // Eighteen digits at most keep value below 10^18, so the loop cannot overflow 64 bits. "12"
  // gives 12, "0" gives 0, "012" gives -1.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || digits.size() > 18) return -1;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

PieceSet PieceSet::OfPiece(const std::string& piece) {
  return PieceSet(PathRules::Native().RemoveExtension(piece));
}

std::string PieceSet::SourceExtension() const {
  return PathRules::Native().Extension(source_);
}

std::string PieceSet::PieceName(std::int64_t k) const {
  return source_ + ".dp" + std::to_string(k);
}

std::string PieceSet::Folder() const {
  return PathRules::Native().Directory(source_);
}

std::int64_t PieceSet::NumberOf(const std::string& name) const {
  const std::string prefix = PathRules::Native().FileName(source_) + ".dp";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  return ParsePieceNumber(name.substr(prefix.size()));
}

bool PieceSet::NamesPiece(const std::string& name, bool shortened) const {
  const std::string prefix = PathRules::Native().FileName(source_) + ".dp";
  if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
      ParsePieceNumber(name.substr(prefix.size())) >= 0)
    return true;
  // The cut may have taken the number and part of ".dp" too: for the source film.avi, "film.av"
  // passes as a beginning of "film.avi.dp".
  return shortened && prefix.compare(0, name.size(), name) == 0;
}

// Stops at the first gap: with pieces 0, 1 and 3 present, RunFrom(0) answers 2 and RunFrom(2)
// answers 0, while HighestPresent answers 3.
std::int64_t PieceSet::RunFrom(std::int64_t from) const {
  std::int64_t k = from;
  while (FileQueries::Exists(PieceName(k))) ++k;
  return k - from;
}

std::int64_t PieceSet::HighestPresent() const {
  const std::string prefix = PathRules::Native().FileName(source_) + ".dp";
  std::int64_t highest = -1;
  FileQueries::ForEachEntry(Folder(), [&](const std::string& name) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return;
    const std::int64_t k = ParsePieceNumber(name.substr(prefix.size()));
    // As highest starts at -1, this comparison also drops names whose tail is no valid number.
    if (k > highest && FileQueries::Exists(PieceName(k))) highest = k;
  });
  return highest;
}

}  // namespace tesmarin
