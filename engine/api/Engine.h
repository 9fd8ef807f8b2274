#pragma once

#include <stop_token>

#include "engine/api/JoinRequest.h"
#include "engine/api/Outcome.h"
#include "engine/api/RepairRequest.h"
#include "engine/api/RunContext.h"
#include "engine/api/SetSummary.h"
#include "engine/api/SplitRequest.h"
#include "engine/api/VerifyRequest.h"

namespace tesmarin {

// The front ends' entry point. Each call is one run: it builds the run's value, lets it
// work, and turns whatever ends it into an outcome. Nothing is thrown out of here. A run
// that fails or is cancelled has changed no file.
class Engine {
 public:
  static Outcome Split(const SplitRequest& request, const RunContext& context);
  static Outcome Join(const JoinRequest& request, const RunContext& context);
  // Checks a set without writing anything: Done when it is whole, Refused when not.
  static Outcome Verify(const VerifyRequest& request, const RunContext& context);
  // Rebuilds a set's lost or damaged pieces in place from its recovery pieces, all at once
  // (the old set or the repaired one, never a mix): Done when repaired or already whole,
  // Refused when it cannot be.
  static Outcome Repair(const RepairRequest& request, const RunContext& context);
  // A quick look at the set that piece belongs to, from names and lengths alone. It
  // writes nothing and never fails: a set that cannot be looked at, or a look stopped
  // through stop, is NotASet. One that another run holds, or that a split left
  // unfinished, is a Problem with the text a join would give.
  static SetSummary Summarize(const std::string& piece, std::stop_token stop = {});
};

}  // namespace tesmarin
