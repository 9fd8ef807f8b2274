#pragma once

#include <optional>

#include "engine/api/Outcome.h"
#include "engine/api/RepairRequest.h"
#include "engine/commit/SetDoor.h"
#include "engine/operations/Operation.h"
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
  RepairRequest request_;
  PieceSet set_{""};
  std::optional<SetDoor> door_;
};

}  // namespace tesmarin
