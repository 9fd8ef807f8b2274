#pragma once

#include <optional>

#include "engine/api/Outcome.h"
#include "engine/api/VerifyRequest.h"
#include "engine/commit/SetDoor.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/operations/Operation.h"
#include "engine/operations/RunPolicy.h"
#include "engine/recovery/RecoveryPieces.h"
#include "engine/set/PieceSet.h"
#include "engine/set/SetCheck.h"

namespace tesmarin {

// One check of a set, which writes nothing: every piece from 0 on, its length against the
// set's shape, and its bytes against the checksum list when there is one. It tells the
// user the verdict ("分割文件完整！", or what is wrong, naming the piece) and ends Done
// for a whole set, Refused for one that is not. It takes the set as a reader: a set that
// a split left unfinished is reported so ("这组分割文件没有写完，请重新分割！"), never
// finished here. A set with recovery pieces is also checked against them, recovery pieces
// included, which find damage without a list and tell whether a repair can mend it.
class VerifyOperation : public Operation {
 public:
  VerifyOperation(const RunContext& context, VerifyRequest request);

  Outcome Run();

 private:
  // What the set's recovery pieces say of it, with the lookups each piece's line needs,
  // each a binary search in what the verdict lists once.
  struct RecoveryCheck {
    RecoveryPieces pieces;
    RecoveryPieces::Verdict verdict;  // with damage only when a description is borne out
    bool DataDamaged(std::int64_t k) const;
    bool FileDamaged(std::int64_t q) const;
    const RecoveryScan::Found* Found(std::int64_t q) const;
  };
  // Checks the set against its recovery pieces, counting on meter (there when they hold a
  // description); the list, where usable, says which pieces are intact.
  RecoveryCheck CheckRecovery(RecoveryPieces pieces, ProgressMeter* meter,
                              const SetCheck::Report& report) const;
  static VerifyRequest::Status StatusOf(RecoveryScan::Standing standing);

  VerifyRequest request_;
  PieceSet set_{""};
  std::optional<SetDoor> door_;
  RunPolicy policy_;
};

}  // namespace tesmarin
