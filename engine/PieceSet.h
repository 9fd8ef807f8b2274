#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tesmarin {

// The names of a piece set: its base path B (the source's name in the folder the pieces
// are written to) and the pieces B.dp0, B.dp1, ... numbered in decimal without leading
// zeros, with the optional checksum file B.dp.sha256 beside them.
class PieceSet {
 public:
  explicit PieceSet(std::string base) : base_(std::move(base)) {}
  // The set that a piece belongs to: the piece's path without its last extension.
  static PieceSet OfPiece(const std::string& piece);

  const std::string& Base() const { return base_; }
  std::string PieceName(std::int64_t k) const;
  std::string ChecksumName() const;
  std::string Folder() const;
  // The base's file name: the key that the set's lock and working files go by.
  std::string Key() const;

  // The piece number that a file name (no folder) has in this set, if it is a piece.
  std::optional<std::int64_t> NumberOf(const std::string& fileName) const;
  // Calls visit with the number of every piece present in the folder, in no order.
  void ForEachPresent(const std::function<void(std::int64_t)>& visit) const;
  // The number of pieces present from 0 on, up to the first missing number.
  std::int64_t RunFromZero() const;

 private:
  std::string base_;
};

}  // namespace tesmarin
