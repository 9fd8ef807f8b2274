#pragma once

#include "JoinRequest.h"
#include "Outcome.h"
#include "RunContext.h"
#include "SplitRequest.h"
#include "VerifyRequest.h"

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
};

}  // namespace tesmarin
