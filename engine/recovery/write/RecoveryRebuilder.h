#pragma once

#include "engine/recovery/check/DamageMap.h"
#include "engine/recovery/check/RecoveryScan.h"
#include "engine/recovery/write/RebuildSink.h"
#include "engine/recovery/write/RecoveryWork.h"

namespace tesmarin {

// Rebuilds the lost data cells of a set that a check found rebuildable: for each stripe
// of a group with lost cells (and only those: a join of a set with one damaged megabyte
// decodes one megabyte), it reads the group's other cells in that stripe and as many
// parity cells, a part of the stripe at a time within Options::memory, and hands the
// rebuilt bytes to a sink. It trusts nothing it reads: every cell it uses is checked
// against its record's CRC once read whole; a parity cell that fails is set aside and the
// stripe rebuilt from another, and every rebuilt cell must match its own CRC.
class RecoveryRebuilder {
 public:
  using Options = RecoveryWork;

  // scan and damage must outlive the rebuilder; damage is what scan.Choose (or Check) found.
  RecoveryRebuilder(const RecoveryScan& scan, const DamageMap& damage, Options options);

  // Rebuilds every lost data cell into sink. Throws RecoveryShortfall when more turns out
  // lost than can be rebuilt (the sink may then hold wrong bytes: the caller drops them),
  // IoError when a data piece changes while it is read, OperationCancelled.
  void Run(RebuildSink& sink);

 private:
  const RecoveryScan& scan_;
  const DamageMap& damage_;
  Options options_;
};

}  // namespace tesmarin
