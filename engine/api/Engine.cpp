/*
 * Runs each split, join, verify or repair as one short-lived operation object built from the
 * context and the request, and turns an exception that leaves it into an outcome. Summarize takes
 * a path of its own: it opens the set's door for reading, inspects the pieces, then glances at the
 * recovery pieces and lets one of the two results fill the summary. The functions here keep no
 * state between calls; what a run needs comes in through its arguments.
 */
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
#include "engine/recovery/RecoveryGlance.h"
#include "engine/set/SetCheck.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

// The operation is a temporary inside the try, so when Run throws, it is already destroyed by the
// time the handler builds the outcome. FromCurrentException takes no argument and so has to be
// called from within a handler. The three runs below follow the same pattern.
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
    // The name is tested first, so a path that is no piece name costs no file lookup and never
    // reaches OfPiece.
    if (!PieceNames::IsOfSet(piece) || !FileQueries::Exists(piece)) return summary;
    const PieceSet set = PieceSet::OfPiece(piece);
    // A reader's look, under the set's lock: never at a set half rewritten.
    SetDoor door(set.Folder(), set.Key(), SetDoor::Access::Read);
    // The door stays in scope until the try block ends, so the inspection and the glance both
    // happen behind it and can be judged against each other.
    if (door.Open(stop) != SetDoor::Answer::Ready) {
      summary.kind = SetSummary::Kind::Problem;
      summary.text = door.Why();
      return summary;
    }
    const SetCheck::Report report = SetCheck::Inspect(set, stop);
    // With recovery pieces, their headers know the set: what is missing or of a wrong
    // length is judged against them, and a lost last piece is no question.
    // Recovery pieces that fit none of the pieces there are an older split's of the name,
    // which an older version left beside its new pieces: they say nothing of this set.
    const auto glance = RecoveryGlance::Of(set, stop);
    // With 5 data pieces, a glance that lists all 5 while the inspection finds the set whole is
    // foreign; one that lists 4 is believed.
    const bool foreign = glance && report.verdict == SetCheck::Verdict::Whole &&
                         static_cast<std::int64_t>(glance->pieces.size()) == glance->dataPieces;
    if (glance && !foreign) {
      summary.recovery = glance->recoveryFiles;
      summary.count = glance->dataPieces;
      summary.total = glance->sourceLength;
      summary.listed = report.listed;
      std::vector<std::string>& names = summary.pieces;
      if (glance->verdict.whole) {
        summary.kind = SetSummary::Kind::Whole;
      } else if (glance->verdict.rebuildable) {
        summary.kind = SetSummary::Kind::Rebuildable;
        for (const std::int64_t k : glance->pieces)
          names.push_back(PathRules::FileName(set.PieceName(k)));
        for (const std::int64_t q : glance->files)
          names.push_back(PathRules::FileName(set.RecoveryName(q)));
      } else {
        // Only the pieces that cannot be rebuilt are named here, and the list must be full before
        // the text is made from it.
        for (const std::int64_t k : glance->verdict.beyondRepair)
          names.push_back(PathRules::FileName(set.PieceName(k)));
        summary.kind = SetSummary::Kind::BeyondRepair;
        summary.text = texts::RecoveryShort(texts::NameList(names));
      }
      return summary;
    }
    // Reached without a glance or with a foreign one; the latter implies the verdict Whole, and
    // the recovery count keeps its default.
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
    // A fresh summary, because the exception may have come after some fields were filled.
    return SetSummary{};
  }
  return summary;
}

}  // namespace tesmarin
