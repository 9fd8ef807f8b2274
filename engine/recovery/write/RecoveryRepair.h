#pragma once

#include "engine/recovery/check/DamageMap.h"
#include "engine/recovery/check/RecoveryScan.h"
#include "engine/recovery/write/RecoveryWork.h"
#include "engine/recovery/write/RepairOutput.h"

namespace tesmarin {

// Everything of a repair but putting the files in place: for a set whose check found its
// data rebuildable, writes a whole new file for every data piece that is not as it must
// be (the cells that were right copied from the old piece, the lost ones rebuilt; a piece
// of another length made its own length; a lost empty piece made again, empty), and then
// a new recovery file for every one that is missing, damaged or not this set's, coded
// from the repaired data with the set's own id. The old files are never written.
class RecoveryRepair {
 public:
  using Options = RecoveryWork;

  // scan and damage must outlive the repair; damage is what scan.Choose (or Check) found, with
  // parity checked (RecoveryScan::Options::parity), so that every damaged recovery file is known.
  RecoveryRepair(const RecoveryScan& scan, const DamageMap& damage, Options options);

  // Writes the new files through output. Throws RecoveryShortfall when the data cannot
  // be rebuilt after all, IoError, OperationCancelled; the files created so far are then
  // the caller's to remove.
  void Run(RepairOutput& output);

 private:
  // Copies the cells of an old piece that were right into its new file.
  void CopyKept(const DamageMap::Piece& piece, FileSlot& to);

  const RecoveryScan& scan_;
  const DamageMap& damage_;
  Options options_;
};

}  // namespace tesmarin
