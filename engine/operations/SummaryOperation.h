#pragma once

#include <stop_token>
#include <string>

#include "engine/api/SetSummary.h"
#include "engine/recovery/RecoveryPieces.h"
#include "engine/set/PieceSet.h"
#include "engine/set/SetCheck.h"

namespace tesmarin {

// A quick look at the set a piece belongs to, from its names and lengths alone: the
// window's line about the set while the user chooses a file. It writes nothing and says
// nothing to the user; what it finds is its answer. It takes the set as a reader, so it
// never looks at a set half rewritten, and a stop ends it.
class SummaryOperation {
 public:
  SummaryOperation(std::string piece, std::stop_token stop);
  SummaryOperation(const SummaryOperation&) = delete;
  SummaryOperation& operator=(const SummaryOperation&) = delete;

  // NotASet for a path that names no existing piece; a Problem with the text a join would
  // give for a set that another run holds or that a split left unfinished. Throws
  // OperationCancelled, IoError.
  SetSummary Run();

 private:
  // What the set's recovery pieces, found in a glance that did not take them for another
  // split's, say of it.
  SetSummary FromRecovery(const RecoveryPieces& pieces, const RecoveryPieces::Verdict& glance,
                          const SetCheck::Report& report) const;
  // What the set's own pieces say of it.
  SetSummary FromPieces(const SetCheck::Report& report) const;

  std::string piece_;
  std::stop_token stop_;
  PieceSet set_{""};
};

}  // namespace tesmarin
