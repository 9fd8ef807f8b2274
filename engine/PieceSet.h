#pragma once

#include <cstdint>
#include <string>

namespace tesmarin {

// The names of a piece set: the source path S and its pieces S.dp0, S.dp1, ... in the
// source's folder, numbered in decimal without leading zeros.
class PieceSet {
 public:
  explicit PieceSet(std::string source) : source_(std::move(source)) {}
  // The set that a piece belongs to: the piece's path without its last extension.
  static PieceSet OfPiece(const std::string& piece);

  const std::string& Source() const { return source_; }
  // The extension of the source, with its dot (".avi"), or empty.
  std::string SourceExtension() const;
  std::string PieceName(std::int64_t k) const;
  std::string Folder() const;

  // The number of the piece that a file named name (in the set's folder) is, or -1 when
  // the name is no piece of the set.
  std::int64_t NumberOf(const std::string& name) const;
  // Whether a file named name (in the set's folder) is one of the set's pieces. A
  // shortened name is a prefix of the name it stands for (see TempNames).
  bool NamesPiece(const std::string& name, bool shortened) const;

  // The number of pieces present from `from` on, up to the first missing number.
  std::int64_t RunFrom(std::int64_t from) const;
  // The highest number of any piece present in the folder, or -1 when there is none.
  std::int64_t HighestPresent() const;

 private:
  std::string source_;
};

}  // namespace tesmarin
