#pragma once

#include <cstdint>

#include "engine/sys/FileSlot.h"

namespace tesmarin {

// Where the encoder's recovery files go: the caller names and creates them (under working
// names, for a split or a repair that puts them in place all at once) and decides what
// happens to each once it is complete.
class RecoveryOutput {
 public:
  virtual ~RecoveryOutput() = default;
  // Creates recovery file `file`, empty, and answers its slot, open for writing. The
  // encoder writes through the slot's descriptor at explicit offsets, from several threads
  // at once, and never moves the slot's position. Called once per file, at most a few
  // dozen files being open at a time whatever their number.
  virtual FileSlot& Create(std::int64_t file) = 0;
  // Every byte of the file has been written; its slot is the caller's again, to start its
  // write-back, sync it or close it. Called once per file created, from any thread, and
  // never at the same time as another call to this output.
  virtual void Finished(std::int64_t file) = 0;
};

}  // namespace tesmarin
