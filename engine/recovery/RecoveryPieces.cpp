/*
 * Finds the recovery pieces beside a set and turns what a scan of them shows into one verdict.
 * Find comes first; Check, which reads bytes, and Glance, which goes by lengths, both end in
 * Judge, and Rebuild and Repair take the verdict that comes out. The scan is shared by them all,
 * and Check may change the split it describes, so a verdict is to be used with the description it
 * was made under.
 */
#include "engine/recovery/RecoveryPieces.h"

#include "engine/recovery/check/RecoveryGlance.h"
#include "engine/recovery/write/RecoveryRebuilder.h"
#include "engine/recovery/write/RecoveryRepair.h"

namespace tesmarin {

std::optional<RecoveryPieces> RecoveryPieces::Find(const PieceSet& set, std::stop_token stop) {
  auto scan = RecoveryScan::Find(set, std::move(stop));
  if (!scan) return std::nullopt;
  return RecoveryPieces(std::move(*scan));
}

std::vector<std::int64_t> RecoveryPieces::OthersFiles() const {
  std::vector<std::int64_t> others;
  for (const RecoveryScan::Found& found : scan_.Files())
    if (found.standing == RecoveryScan::Standing::OthersFile) others.push_back(found.number);
  return others;
}

std::optional<std::int64_t> RecoveryPieces::NewerVersion() const {
  for (const RecoveryScan::Found& found : scan_.Files())
    if (found.standing == RecoveryScan::Standing::NewerVersion) return found.number;
  return std::nullopt;
}

RecoveryPieces::Verdict RecoveryPieces::Judge(RecoveryScan::Evidence evidence) {
  Verdict verdict;
  // Recovery pieces that vouch for none of what is there, by the bytes or by the lengths,
  // are another split's: they say nothing of this set, and nothing is rebuilt from them.
  if (evidence.verdict == RecoveryScan::Evidence::Verdict::NotBorne) {
    // Without damage, Borne() is false and the lists stay empty.
    verdict.finding = Finding::OtherSplit;
    return verdict;
  }
  verdict.damage = std::move(evidence.damage);
  // Refers to the verdict's own copy, as evidence.damage has just been moved from.
  const DamageMap& damage = *verdict.damage;
  verdict.assessment = damage.Assess();
  for (const DamageMap::Piece& piece : damage.pieces) verdict.pieces.push_back(piece.number);
  verdict.files = damage.FilesToRewrite();
  verdict.rivals = std::move(evidence.rivals);
  // Ambiguous is asked first, so rival splits are reported even when the first of them finds the
  // set whole.
  if (evidence.verdict == RecoveryScan::Evidence::Verdict::Ambiguous)
    verdict.finding = Finding::Ambiguous;
  else if (verdict.assessment.whole)
    verdict.finding = Finding::Whole;
  else if (verdict.assessment.rebuildable)
    verdict.finding = Finding::Rebuildable;
  else
    verdict.finding = Finding::BeyondRepair;
  return verdict;
}

RecoveryPieces::Verdict RecoveryPieces::Check(RecoveryScan::Options options, ProgressMeter& meter,
                                              std::stop_token stop) {
  // The default verdict is Undescribed, and the meter is left alone.
  if (!scan_.Described()) return {};
  return Judge(scan_.Choose(std::move(options), meter, std::move(stop)));
}

RecoveryPieces::Verdict RecoveryPieces::Glance(bool setWhole, const std::stop_token& stop) const {
  if (!scan_.Described()) return {};
  return Judge(RecoveryGlance::Of(scan_, stop, setWhole));
}

// The verdict must hold damage, which is dereferenced unasked; a Rebuildable one does.
void RecoveryPieces::Rebuild(const Verdict& verdict, RebuildSink& sink,
                             const RecoveryWork& work) const {
  RecoveryRebuilder(scan_, *verdict.damage, work).Run(sink);
}

void RecoveryPieces::Repair(const Verdict& verdict, RepairOutput& output,
                            const RecoveryWork& work) const {
  RecoveryRepair(scan_, *verdict.damage, work).Run(output);
}

}  // namespace tesmarin
