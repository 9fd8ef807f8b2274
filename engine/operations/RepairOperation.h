#pragma once

#include <cstdint>
#include <optional>

#include "engine/api/Outcome.h"
#include "engine/api/RepairRequest.h"
#include "engine/commit/RenameTransaction.h"
#include "engine/commit/SetDoor.h"
#include "engine/commit/SplitPlan.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/operations/Operation.h"
#include "engine/operations/RunPolicy.h"
#include "engine/recovery/RecoveryPieces.h"
#include "engine/set/ChecksumFile.h"
#include "engine/set/PieceSet.h"

namespace tesmarin {

// One repair of a set in place, from its recovery pieces: every data piece and recovery
// piece that is lost, damaged or of a wrong length is written anew under its working name
// and all take their names in one journalled commit, as a split's pieces do, so that a
// crash or a power cut leaves the old set or the repaired one. Pieces that are right are
// never written. A whole set is said to be so and left alone.
class RepairOperation : public Operation {
 public:
  RepairOperation(const RunContext& context, RepairRequest request);

  Outcome Run();

 private:
  // The set's recovery pieces, when they can speak for it: nothing after telling the user
  // that there are none that describe it, or one of a later format is among them.
  std::optional<RecoveryPieces> FindRecovery();
  // Reads every byte of the set and of pieces against them, the list saying which pieces
  // are intact, on one bar for the whole repair (meter, made here).
  RecoveryPieces::Verdict CheckAll(RecoveryPieces& pieces, std::optional<ProgressMeter>& meter);
  // The outcome when the repair ends at the check's verdict, after telling the user: the
  // set is whole, or nothing may be written from its recovery pieces; nothing when they
  // can rebuild it.
  std::optional<Outcome> EndsAt(const RecoveryPieces::Verdict& verdict, ProgressMeter& meter);
  // The set's plan as its split made it, the list kept where there is one, with only the
  // files to rebuild new; nothing after telling the user what is in the way.
  std::optional<SplitPlan> PlanFor(const RecoveryPieces& pieces,
                                   const RecoveryPieces::Verdict& verdict);
  // Writes the new files of plan's transaction, counting on meter; false after telling
  // the user why they cannot be made.
  bool WriteFiles(RenameTransaction& transaction, const SplitPlan& plan,
                  const RecoveryPieces& pieces, const RecoveryPieces::Verdict& verdict,
                  ProgressMeter& meter);
  // Whether every piece rebuilt is the one the list names; false after telling the user.
  bool AsListed(const RenameTransaction& transaction, const SplitPlan& plan,
                const RecoveryPieces& pieces, const RecoveryPieces::Verdict& verdict);

  RepairRequest request_;
  PieceSet set_{""};
  std::optional<SetDoor> door_;
  RunPolicy policy_;
  // The checksum list's, where it is usable: it says which pieces are intact, and checks
  // every piece the repair rebuilds before it is put in place.
  ChecksumFile::Digests digests_;
};

}  // namespace tesmarin
