/*
 * Turns each request into an operation that lives for one call, runs it, and converts an exception
 * from its construction or its run, cancellation included, into the Outcome the front end sees.
 */
#include "Engine.h"

#include "JoinOperation.h"
#include "SplitOperation.h"
#include "VerifyOperation.h"

namespace tesmarin {

Outcome Engine::Split(const SplitRequest& request, const RunContext& context) {
  try {
    return SplitOperation(context, request).Run();
  } catch (...) {
    return Outcome::FromCurrentException();
  }
}

Outcome Engine::Join(const JoinRequest& request, const RunContext& context) {
  try {
    return JoinOperation(context, request).Run();
  } catch (...) {
    return Outcome::FromCurrentException();
  }
}

Outcome Engine::Verify(const VerifyRequest& request, const RunContext& context) {
  try {
    return VerifyOperation(context, request).Run();
  } catch (...) {
    return Outcome::FromCurrentException();
  }
}

}  // namespace tesmarin
