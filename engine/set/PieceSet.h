#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesmarin {

// The names of a piece set: its base path B (the source's name in the folder the pieces
// are written to) and the pieces B.dp0, B.dp1, ... numbered in decimal without leading
// zeros, with the optional checksum file B.dp.sha256 and the optional recovery pieces
// B.dpr0, B.dpr1, ... beside them. The one place that knows how these names are spelt. No
// piece's name ends as a recovery piece's (a piece's number has only digits after ".dp"),
// so older versions take recovery pieces for strangers and leave them be.
class PieceSet {
 public:
  // What follows the base in a piece's name, before its number; and in the list's name.
  static constexpr std::string_view kPieceMark = ".dp";
  static constexpr std::string_view kListEnding = ".dp.sha256";
  static constexpr std::string_view kRecoveryMark = ".dpr";

  explicit PieceSet(std::string base);
  // The set that a piece belongs to: the piece's path without its last extension.
  static PieceSet OfPiece(const std::string& piece);

  std::string PieceName(std::int64_t k) const;
  std::string ChecksumName() const;
  std::string RecoveryName(std::int64_t q) const;
  // The file names, without the folder, of these pieces or recovery pieces, in the order
  // given: what a message names them by.
  std::vector<std::string> PieceFileNames(std::span<const std::int64_t> pieces) const;
  std::vector<std::string> RecoveryFileNames(std::span<const std::int64_t> files) const;
  std::string Folder() const;
  // The path that every name of the set begins with: the folder and the source's name.
  const std::string& Base() const { return base_; }
  // The base's file name: the key that the set's lock and working files go by.
  const std::string& Key() const { return key_; }

  // The piece number that a file name (no folder) has in this set, if it is a piece.
  std::optional<std::int64_t> NumberOf(std::string_view fileName) const;
  // The recovery piece number that a file name (no folder) has in this set, if any.
  std::optional<std::int64_t> RecoveryNumberOf(std::string_view fileName) const;
  // Calls visit with the number of every piece present in the folder, in no order.
  void ForEachPresent(const std::function<void(std::int64_t)>& visit) const;
  // One pass over the folder, for sets of any size: calls piece with the number of every
  // data piece present and recovery with that of every recovery piece, in no order.
  void ForEachPresent(const std::function<void(std::int64_t)>& piece,
                      const std::function<void(std::int64_t)>& recovery) const;

  // The number that the digits after kPieceMark spell, if they spell one as a split
  // writes it: decimal, no leading zero, at most 18 digits.
  static std::optional<std::int64_t> NumberIn(std::string_view digits);
  // The length of a file name's piece, recovery piece or list ending (".dp7", ".dpr1",
  // ".dp.sha256"), or 0 when it
  // has none: what is left before it is the name of the set it belongs to.
  static std::size_t EndingLength(std::string_view fileName);

 private:
  std::string base_;
  std::string key_;
};

}  // namespace tesmarin
