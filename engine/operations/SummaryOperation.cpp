/*
 * Judges a set first by an inspection of its pieces, then, where recovery pieces are found, by a
 * glance at those, which is told whether the inspection came out whole. Run chooses between
 * FromRecovery and FromPieces to fill the answer. Both name files through set_, so they can only
 * be called once Run has derived it from the piece's path. The door is local to Run and outlives
 * both calls.
 */
#include "engine/operations/SummaryOperation.h"

#include <vector>

#include "engine/api/NameList.h"
#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/commit/SetDoor.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

using Finding = RecoveryPieces::Finding;

SummaryOperation::SummaryOperation(std::string piece, std::stop_token stop)
    : piece_(std::move(piece)), stop_(std::move(stop)) {}

SetSummary SummaryOperation::Run() {
  // The name is tested first, so a path not shaped like a piece costs no look at the disk.
  if (!PieceNames::IsOfSet(piece_) || !FileQueries::Exists(piece_)) return {};
  set_ = PieceSet::OfPiece(piece_);
  // A reader's look, under the set's lock: never at a set half rewritten.
  SetDoor door(set_.Folder(), set_.Key(), SetDoor::Access::Read);
  // Any answer but Ready ends the look before a single piece is inspected.
  if (door.Open(stop_) != SetDoor::Answer::Ready) {
    SetSummary summary;
    summary.kind = SetSummary::Kind::Problem;
    summary.text = door.Why();
    return summary;
  }
  const SetCheck::Report report = SetCheck::Inspect(set_, stop_);
  // With recovery pieces, their headers know the set: what is missing or of a wrong
  // length is judged against them, and a lost last piece is no question. Another
  // split's say nothing of this set.
  const auto pieces = RecoveryPieces::Find(set_, stop_);
  const RecoveryPieces::Verdict glance =
      pieces ? pieces->Glance(report.verdict == SetCheck::Verdict::Whole, stop_)
             : RecoveryPieces::Verdict{};
  // FromRecovery dereferences pieces, so the default Verdict used when none were found must carry
  // one of these two findings.
  if (glance.finding != Finding::Undescribed && glance.finding != Finding::OtherSplit)
    return FromRecovery(*pieces, glance, report);
  return FromPieces(report);
}

SetSummary SummaryOperation::FromRecovery(const RecoveryPieces& pieces,
                                          const RecoveryPieces::Verdict& glance,
                                          const SetCheck::Report& report) const {
  SetSummary summary;
  // Counts the recovery files there, whereas count and total come from the layout and hold even
  // when pieces are lost.
  summary.recovery = static_cast<std::int64_t>(pieces.Files().size());
  summary.count = pieces.Layout().DataPieces();
  summary.total = pieces.Layout().Params().sourceLength;
  summary.listed = report.listed;
  if (glance.finding == Finding::Whole) {
    summary.kind = SetSummary::Kind::Whole;
  } else if (glance.finding == Finding::Rebuildable) {
    summary.kind = SetSummary::Kind::Rebuildable;
    summary.pieces = set_.PieceFileNames(glance.pieces);
    for (std::string& name : set_.RecoveryFileNames(glance.files))
      summary.pieces.push_back(std::move(name));
  } else {
    // Every remaining finding lands here, so a new one would be reported as beyond repair.
    summary.kind = SetSummary::Kind::BeyondRepair;
    summary.pieces = set_.PieceFileNames(glance.assessment.beyondRepair);
    summary.text = texts::RecoveryShort(texts::NameList(summary.pieces));
  }
  return summary;
}

// Leaves recovery at its default, even when another split's recovery pieces lie beside the set.
SetSummary SummaryOperation::FromPieces(const SetCheck::Report& report) const {
  SetSummary summary;
  summary.count = report.count;
  summary.total = report.total;
  summary.listed = report.listed;
  switch (report.verdict) {
    case SetCheck::Verdict::Whole:
      summary.kind = SetSummary::Kind::Whole;
      break;
    case SetCheck::Verdict::LastMayBeMissing:
      summary.kind = SetSummary::Kind::LastMayBeMissing;
      summary.text = texts::MayBeMissing(PathRules::FileName(set_.PieceName(report.piece)));
      break;
    // Catches every other verdict, so a new one shows as a problem rather than as whole.
    default:
      summary.kind = SetSummary::Kind::Problem;
      summary.text = SetCheck::Message(report, set_);
      break;
  }
  return summary;
}

}  // namespace tesmarin
