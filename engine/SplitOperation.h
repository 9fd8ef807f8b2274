#pragma once

#include <cstdint>
#include <string>

#include "Operation.h"
#include "PieceSet.h"
#include "RenameTransaction.h"

namespace tesmarin {

// Cuts a file into a piece set beside it. The pieces are written under hidden temp names
// and take their own names only once the whole source has been copied, so a split that
// fails or is cancelled leaves the folder as it found it. The source is only read.
class SplitOperation : public Operation {
 public:
  using Operation::Operation;

  void Run(const std::string& source, const std::string& sizeText);

  // Answers true, after telling the user why, when the size text cannot start a split;
  // otherwise stores the piece length in kilobytes. Text that is no 32-bit number throws
  // ConvertError: it goes to the error box.
  bool SizeInvalid(const std::string& sizeText, std::int32_t& kilobytes);

  // Finishes the current piece and starts the next one.
  void NewPiece();

 private:
  void CopyPieces(std::uint64_t pieceLength);
  void StartPiece(std::int64_t k);
  void FinishPiece();

  PieceSet set_{""};
  RenameTransaction* transaction_ = nullptr;
  bool replacing_ = false;  // the current piece replaces a file: make it durable first
};

}  // namespace tesmarin
