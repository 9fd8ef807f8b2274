#pragma once

#include <cstdint>
#include <string>

#include "Operation.h"
#include "PieceSet.h"

namespace tesmarin {

// Writes the pieces of a set, in the order of their numbers, into one output file. The
// output is written under a hidden temp name beside it and renamed over the output name
// only after the last piece, so a join that fails or is cancelled changes nothing.
class JoinOperation : public Operation {
 public:
  using Operation::Operation;

  // piece names the set (normally its header piece); output is exactly the file written.
  void Run(const std::string& piece, const std::string& output);

  // Closes the current piece and opens the next piece of the set if it exists; answers
  // whether it opened one.
  bool OpenNextPiece();

 private:
  // True, after telling the user, when output is the chosen file or one of the pieces.
  bool OutputIsAPiece(const std::string& piece, const std::string& output, std::int64_t count);

  PieceSet set_{""};
};

}  // namespace tesmarin
