#pragma once

#include <cstdint>

#include "engine/recovery/write/RecoveryOutput.h"
#include "engine/sys/FileSlot.h"

namespace tesmarin {

// Where a repair writes: a new file for each data piece and recovery file that is not as
// it must be, made by the caller (under working names, beside the set) and handed back
// complete, so that the caller can put them all in place at once. The recovery files come
// through RecoveryOutput's calls.
class RepairOutput : public RecoveryOutput {
 public:
  // Creates the new file of data piece `piece`, empty, and answers its slot, open for
  // writing; the repair writes at explicit offsets and reads the file back by the slot's
  // path once it is finished.
  virtual FileSlot& CreatePiece(std::int64_t piece) = 0;
  // Every byte of the new piece is written; its slot is the caller's again, but its file
  // must stay readable under the slot's path until the repair ends.
  virtual void PieceFinished(std::int64_t piece) = 0;
};

}  // namespace tesmarin
