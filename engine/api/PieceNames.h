#pragma once

#include <string>

namespace tesmarin {

// What a front end needs to know of a set's names without looking at the disk.
class PieceNames {
 public:
  // Whether the file name of path is that of a piece, NAME.dpN, with N in decimal
  // without leading zeros, as a split names its pieces. Nothing is looked up.
  static bool IsPiece(const std::string& path);
  // The same, or a recovery piece NAME.dprN: a file that names its set for a join, a
  // check or a repair, also when the set's own pieces are lost.
  static bool IsOfSet(const std::string& path);
  // The source that a piece stands for: its path without the ".dpN" ending.
  static std::string SourceOf(const std::string& piece);
};

}  // namespace tesmarin
