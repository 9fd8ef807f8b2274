#include "engine/api/Engine.h"

#include "engine/api/NameList.h"
#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/commit/SetDoor.h"
#include "engine/operations/JoinOperation.h"
#include "engine/operations/RepairOperation.h"
#include "engine/operations/SplitOperation.h"
#include "engine/operations/VerifyOperation.h"
#include "engine/recovery/RecoveryPieces.h"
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
  try {
    return RepairOperation(context, request).Run();
  } catch (...) {
    return Outcome::FromCurrentException();
  }
}

SetSummary Engine::Summarize(const std::string& piece, std::stop_token stop) {
  SetSummary summary;
  try {
    if (!PieceNames::IsOfSet(piece) || !FileQueries::Exists(piece)) return summary;
    const PieceSet set = PieceSet::OfPiece(piece);
    // A reader's look, under the set's lock: never at a set half rewritten.
    SetDoor door(set.Folder(), set.Key(), SetDoor::Access::Read);
    if (door.Open(stop) != SetDoor::Answer::Ready) {
      summary.kind = SetSummary::Kind::Problem;
      summary.text = door.Why();
      return summary;
    }
    const SetCheck::Report report = SetCheck::Inspect(set, stop);
    // With recovery pieces, their headers know the set: what is missing or of a wrong
    // length is judged against them, and a lost last piece is no question. Another
    // split's say nothing of this set.
    const auto pieces = RecoveryPieces::Find(set, stop);
    const RecoveryPieces::Verdict glance =
        pieces ? pieces->Glance(report.verdict == SetCheck::Verdict::Whole, stop)
               : RecoveryPieces::Verdict{};
    using Finding = RecoveryPieces::Finding;
    if (glance.finding != Finding::Undescribed && glance.finding != Finding::OtherSplit) {
      summary.recovery = static_cast<std::int64_t>(pieces->Files().size());
      summary.count = pieces->Layout().DataPieces();
      summary.total = pieces->Layout().Params().sourceLength;
      summary.listed = report.listed;
      std::vector<std::string> names;
      for (const std::int64_t k : glance.pieces)
        names.push_back(PathRules::FileName(set.PieceName(k)));
      for (const std::int64_t q : glance.files)
        names.push_back(PathRules::FileName(set.RecoveryName(q)));
      if (glance.finding == Finding::Whole) {
        summary.kind = SetSummary::Kind::Whole;
      } else if (glance.finding == Finding::Rebuildable) {
        summary.kind = SetSummary::Kind::Rebuildable;
        summary.text = texts::CanRebuild(texts::NameList(names));
      } else {
        names.clear();
        for (const std::int64_t k : glance.assessment.beyondRepair)
          names.push_back(PathRules::FileName(set.PieceName(k)));
        summary.kind = SetSummary::Kind::Problem;
        summary.text = texts::RecoveryShort(texts::NameList(names));
      }
      return summary;
    }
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
