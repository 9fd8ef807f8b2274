#include "engine/api/Engine.h"

#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/commit/SetDoor.h"
#include "engine/operations/JoinOperation.h"
#include "engine/operations/SplitOperation.h"
#include "engine/operations/VerifyOperation.h"
#include "engine/set/SetCheck.h"
#include "engine/sys/FileQueries.h"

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

Outcome Engine::Repair(const RepairRequest& request, const RunContext& context) {
  (void)request;
  (void)context;
  return Outcome::Of(Outcome::Kind::Refused);
}

SetSummary Engine::Summarize(const std::string& piece, std::stop_token stop) {
  SetSummary summary;
  try {
    if (!PieceNames::IsPiece(piece) || !FileQueries::Exists(piece)) return summary;
    const PieceSet set = PieceSet::OfPiece(piece);
    // A reader's look, under the set's lock: never at a set half rewritten.
    SetDoor door(set.Folder(), set.Key(), SetDoor::Access::Read);
    if (door.Open(stop) != SetDoor::Answer::Ready) {
      summary.kind = SetSummary::Kind::Problem;
      summary.text = door.Why();
      return summary;
    }
    const SetCheck::Report report = SetCheck::Inspect(set, stop);
    summary.count = report.count;
    summary.total = report.total;
    summary.listed = report.listed;
    switch (report.verdict) {
      case SetCheck::Verdict::Whole:
        summary.kind = SetSummary::Kind::Whole;
        break;
      case SetCheck::Verdict::LastMayBeMissing:
        summary.kind = SetSummary::Kind::LastMayBeMissing;
        summary.text = texts::MayBeMissing(PathRules::FileName(set.PieceName(report.piece)));
        break;
      default:
        summary.kind = SetSummary::Kind::Problem;
        summary.text = SetCheck::Message(report, set);
        break;
    }
  } catch (...) {
    return SetSummary{};
  }
  return summary;
}

}  // namespace tesmarin
