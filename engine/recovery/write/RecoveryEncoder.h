#pragma once

#include <cstdint>
#include <span>

#include "engine/recovery/format/RecoveryHeader.h"
#include "engine/recovery/write/PieceReader.h"
#include "engine/recovery/write/RecoveryOutput.h"
#include "engine/recovery/write/RecoveryWork.h"

namespace tesmarin {

// Writes a set's recovery files from its data bytes, in one pass over the data with
// bounded memory: a unit of work is one stripe of a few groups, read into a buffer of at
// most Options::memory / threads bytes (a part of the stripe at a time when a whole one
// does not fit), checked with CRC-64, coded, and written out at its place in its files.
// Every data byte is read once, so a reader that also writes what it hands out (a split
// that copies through the encoder) hashes and codes exactly the bytes it writes.
//
// Each recovery file gets its header as soon as it is created, then its cells and their
// records in any order; only a few files are open at a time. On failure the files created
// so far are incomplete, and the caller removes them.
class RecoveryEncoder {
 public:
  using Options = RecoveryWork;

  // description: the set's parameters, id and name, as every header will hold them (its
  // file number does not matter). The parameters must make a layout.
  RecoveryEncoder(RecoveryHeader description, Options options);

  // Writes every recovery file of the set, or, when `only` is not empty, only the files it
  // lists (ascending; for a repair that rebuilds a few), reading the data through reader.
  // Throws IoError, OperationCancelled.
  void Run(PieceReader& reader, RecoveryOutput& output, std::span<const std::int64_t> only = {});

  // A new random set id, for a new split.
  static RecoveryHeader::SetId NewSetId();

 private:
  RecoveryHeader description_;
  RecoveryLayout layout_;
  Options options_;
};

}  // namespace tesmarin
