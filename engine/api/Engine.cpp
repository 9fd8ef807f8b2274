#include "engine/api/Engine.h"

#include "engine/operations/JoinOperation.h"
#include "engine/operations/RepairOperation.h"
#include "engine/operations/SplitOperation.h"
#include "engine/operations/SummaryOperation.h"
#include "engine/operations/VerifyOperation.h"

namespace tesmarin {

namespace {

// Builds the run's operation and lets it work: whatever ends it becomes the outcome.
template <typename Operation, typename Request>
Outcome RunOperation(const Request& request, const RunContext& context) {
  try {
    return Operation(context, request).Run();
  } catch (...) {
    return Outcome::FromCurrentException();
  }
}

}  // namespace

Outcome Engine::Split(const SplitRequest& request, const RunContext& context) {
  return RunOperation<SplitOperation>(request, context);
}

Outcome Engine::Join(const JoinRequest& request, const RunContext& context) {
  return RunOperation<JoinOperation>(request, context);
}

Outcome Engine::Verify(const VerifyRequest& request, const RunContext& context) {
  return RunOperation<VerifyOperation>(request, context);
}

Outcome Engine::Repair(const RepairRequest& request, const RunContext& context) {
  return RunOperation<RepairOperation>(request, context);
}

SetSummary Engine::Summarize(const std::string& piece, std::stop_token stop) {
  // A look that cannot be taken, or is stopped, finds no set.
  try {
    return SummaryOperation(piece, std::move(stop)).Run();
  } catch (...) {
    return SetSummary{};
  }
}

}  // namespace tesmarin
