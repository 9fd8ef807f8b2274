#include "PieceSet.h"

#include "FileQueries.h"
#include "PathRules.h"

namespace tesmarin {

PieceSet PieceSet::OfPiece(const std::string& piece) {
  return PieceSet(PathRules::RemoveExtension(piece));
}

std::string PieceSet::PieceName(std::int64_t k) const {
  return base_ + ".dp" + std::to_string(k);
}

std::string PieceSet::ChecksumName() const {
  return base_ + ".dp.sha256";
}

std::string PieceSet::Folder() const {
  return PathRules::Directory(base_);
}

std::string PieceSet::Key() const {
  return PathRules::FileName(base_);
}

std::optional<std::int64_t> PieceSet::NumberOf(const std::string& fileName) const {
  const std::string prefix = Key() + ".dp";
  if (fileName.size() <= prefix.size() || fileName.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  const std::string digits = fileName.substr(prefix.size());
  if ((digits.size() > 1 && digits[0] == '0') || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

void PieceSet::ForEachPresent(const std::function<void(std::int64_t)>& visit) const {
  FileQueries::ForEachEntry(PathRules::FolderOrDot(Folder()), [&](const std::string& name) {
    if (const auto k = NumberOf(name)) visit(*k);
  });
}

std::int64_t PieceSet::RunFromZero() const {
  std::int64_t k = 0;
  while (FileQueries::Exists(PieceName(k))) ++k;
  return k;
}

}  // namespace tesmarin
