#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tesmarin {

// The names of a piece set: its base path B (the source's name in the folder the pieces
// are written to) and the pieces B.dp0, B.dp1, ... numbered in decimal without leading
// zeros, with the optional checksum file B.dp.sha256 beside them.
class PieceSet {
 public:
  explicit PieceSet(std::string base);
  // The set that a piece belongs to: the piece's path without its last extension.
  static PieceSet OfPiece(const std::string& piece);

  const std::string& Base() const { return base_; }
  std::string PieceName(std::int64_t k) const;
  std::string ChecksumName() const;
  std::string Folder() const;
  // The base's file name: the key that the set's lock and working files go by.
  const std::string& Key() const { return key_; }

  // The piece number that a file name (no folder) has in this set, if it is a piece.
  std::optional<std::int64_t> NumberOf(std::string_view fileName) const;
  // Calls visit with the number of every piece present in the folder, in no order.
  void ForEachPresent(const std::function<void(std::int64_t)>& visit) const;

 private:
  std::string base_;
  std::string key_;
};

}  // namespace tesmarin
