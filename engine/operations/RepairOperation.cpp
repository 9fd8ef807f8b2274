#include "engine/operations/RepairOperation.h"

#include <vector>

#include "engine/api/NameList.h"
#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/copy/PieceHasher.h"
#include "engine/operations/WritePlace.h"
#include "engine/recovery/write/PieceChanged.h"
#include "engine/recovery/write/RecoveryShortfall.h"
#include "engine/recovery/write/TransactionFiles.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"
#include "engine/sys/RegularFile.h"
#include "engine/sys/SharedFolder.h"

namespace tesmarin {

using Finding = RecoveryPieces::Finding;
using Work = ProgressMeter::Work;

namespace {

// What a repair counts after its check: the rebuild's reads of the rest of each group
// from the page cache the check has filled, each new piece written onto the medium, and,
// with recovery pieces to write, the coder's read of the data from the page cache.
std::uint64_t RepairUnits(const RecoveryLayout& layout, const DamageMap::Reads& reads,
                          const std::vector<std::int64_t>& pieces, bool recoveryFiles) {
  std::uint64_t written = 0;
  for (const std::int64_t k : pieces) written += layout.LengthOf(k);
  return ProgressMeter::Units(Work::Cached, reads.data + reads.parity) +
         ProgressMeter::Units(Work::Medium, written) +
         (recoveryFiles ? ProgressMeter::Units(Work::Cached, layout.Params().sourceLength) : 0);
}

}  // namespace

RepairOperation::RepairOperation(const RunContext& context, RepairRequest request)
    : Operation(context), request_(std::move(request)) {}

Outcome RepairOperation::Run() {
  const Outcome refused = Outcome::Of(Outcome::Kind::Refused);
  ThrowIfCancelled();
  // A folder the repair cannot write is named before the set is taken, as a split's is:
  // taking it as a writer needs a lock file there.
  if (FileQueries::Exists(request_.piece) && PieceNames::IsOfSet(request_.piece))
    if (const std::string problem =
            WritePlace::FolderProblem(PieceSet::OfPiece(request_.piece).Folder());
        !problem.empty()) {
      notices().Message(problem);
      return refused;
    }
  if (!EnterSetOf(request_.piece, SetDoor::Access::Write, set_, door_)) return refused;
  std::optional<RecoveryPieces> pieces = FindRecovery();
  if (!pieces) return refused;

  // Every byte read once, the recovery pieces' too: a damaged recovery piece is rewritten
  // as well, so that the set can lose as many pieces again.
  policy_ = RunPolicy::For(context_.options, set_.Folder());
  std::optional<ProgressMeter> meter;
  const RecoveryPieces::Verdict verdict = CheckAll(*pieces, meter);
  if (const auto ended = EndsAt(verdict, *meter)) return *ended;

  const std::optional<SplitPlan> plan = PlanFor(*pieces, verdict);
  if (!plan) return refused;
  meter->Replan(RepairUnits(pieces->Layout(), verdict.damage->RebuildReads(), verdict.pieces,
                            !verdict.files.empty()));
  RenameTransaction transaction(*plan);
  if (!WriteFiles(transaction, *plan, *pieces, verdict, *meter)) return refused;
  ThrowIfCancelled();
  if (!AsListed(transaction, *plan, *pieces, verdict)) return refused;
  meter->ReportFinal();  // the coder reads only the stripes it rewrites
  transaction.Commit();
  transaction.Finish();
  std::vector<std::string> names = set_.PieceFileNames(verdict.pieces);
  for (std::string& name : set_.RecoveryFileNames(verdict.files)) names.push_back(std::move(name));
  notices().Message(Tr(texts::kRepairDone) + std::string("\n") +
                    texts::PiecesRebuilt(texts::NameList(names)));
  return Outcome::Of(Outcome::Kind::Done);
}

RecoveryPieces::Verdict RepairOperation::CheckAll(RecoveryPieces& pieces,
                                                  std::optional<ProgressMeter>& meter) {
  RecoveryScan::Options options;
  options.threads = policy_.Threads();
  options.parity = true;
  digests_ = UsableList(set_, pieces.Layout().DataPieces());
  if (!digests_.empty()) options.intact = ListedIntact(set_, digests_);
  // One bar for the check and the repair. What the repair rewrites is planned from what
  // the lengths show (the pieces missing or of a wrong length rebuilt, the data read once
  // more from the page cache to code the recovery pieces that are missing or short);
  // once the check has said what it is, the rest of the bar stands for that.
  const RecoveryLayout& layout = pieces.Layout();
  const RecoveryPieces::Verdict glance = pieces.Glance(false, context_.stop);
  const std::uint64_t unread = glance.damage ? glance.damage->Unread(true) : 0;
  meter.emplace(notices(),
                ProgressMeter::Units(Work::Medium, pieces.CheckBytes(true) - unread) +
                    RepairUnits(layout, DamageMap::RebuildReads(layout, glance.pieces),
                                glance.pieces, !glance.files.empty()),
                context_.options.progressInterval);
  return pieces.Check(options, *meter, context_.stop);
}

std::optional<Outcome> RepairOperation::EndsAt(const RecoveryPieces::Verdict& verdict,
                                               ProgressMeter& meter) {
  const Outcome refused = Outcome::Of(Outcome::Kind::Refused);
  switch (verdict.finding) {
    case Finding::Undescribed:
    case Finding::OtherSplit:
      // Another split's recovery pieces: writing pieces from them would replace this set
      // by that one.
      notices().Message(texts::NoRecovery(PathRules::FileName(request_.piece)));
      return refused;
    case Finding::Ambiguous:
      // Nor is one of two splits the data cannot tell apart a ground for writing anything.
      notices().Message(texts::RecoveryAmbiguous(RecoveryList(set_, verdict.rivals)));
      return refused;
    case Finding::Whole:
      meter.ReportFinal();
      notices().Message(Tr(texts::kSetWhole));
      return Outcome::Of(Outcome::Kind::Done);
    case Finding::BeyondRepair:
      notices().Message(texts::RecoveryShort(PieceList(set_, verdict.assessment.beyondRepair)));
      return refused;
    case Finding::Rebuildable:
      break;
  }
  return std::nullopt;
}

std::optional<RecoveryPieces> RepairOperation::FindRecovery() {
  std::optional<RecoveryPieces> pieces = RecoveryPieces::Find(set_, context_.stop);
  if (pieces) ReportIgnored(*pieces);
  // A later format's recovery piece may describe the set in ways this version cannot
  // check: rewriting or removing it could lose what that version would rebuild.
  if (const auto newer = pieces ? pieces->NewerVersion() : std::nullopt) {
    notices().Message(texts::RecoveryNewer(PathRules::FileName(set_.RecoveryName(*newer))));
    return std::nullopt;
  }
  if (!pieces || !pieces->Described()) {
    notices().Message(texts::NoRecovery(PathRules::FileName(request_.piece)));
    return std::nullopt;
  }
  return pieces;
}

std::optional<SplitPlan> RepairOperation::PlanFor(const RecoveryPieces& pieces,
                                                  const RecoveryPieces::Verdict& verdict) {
  // Like a split's commit, it takes away pieces and recovery pieces of the name beyond
  // the set.
  const RecoveryLayout& layout = pieces.Layout();
  SplitPlan plan(set_.Folder(), set_.Key(), layout.DataPieces(),
                 FileQueries::Exists(set_.ChecksumName()), layout.Files());
  std::vector<std::int64_t> only = verdict.pieces;
  for (const std::int64_t q : verdict.files) only.push_back(plan.RecoveryIndex(q));
  // Each name must hold a regular file that may be replaced (or nothing), before anything
  // is written, and the refusal names it.
  for (const std::int64_t index : only) {
    const std::string path = plan.SetPath(index);
    auto facts = FileQueries::LinkStat(path);
    if (facts && facts->IsLink()) facts = FileQueries::Stat(path);
    if (facts && !facts->IsRegular()) {
      notices().Message(texts::NotOursToRemove(PathRules::FileName(path)));
      return std::nullopt;
    }
  }
  plan.Only(std::move(only));
  if (door_->IgnoresCase()) plan.IgnoreCase();
  if (const auto foreign = plan.FirstNotOursToRemove()) {
    notices().Message(texts::NotOursToRemove(*foreign));
    return std::nullopt;
  }
  return plan;
}

bool RepairOperation::WriteFiles(RenameTransaction& transaction, const SplitPlan& plan,
                                 const RecoveryPieces& pieces,
                                 const RecoveryPieces::Verdict& verdict, ProgressMeter& meter) {
  const SharedFolder shared = SharedFolder::Of(set_.Folder());
  TransactionFiles files(transaction, plan, shared, FileSlot::CreateMode());
  RecoveryWork repair;
  repair.meter = &meter;
  repair.parityCached = true;
  repair.ordered = policy_.Ordered();
  repair.threads = policy_.Writers();
  // The coder reads the data again from the page cache; the rebuild and the new pieces
  // count as their own work.
  meter.Doing(ProgressMeter::Work::Cached);
  try {
    meter.While(context_.stop, [&](std::stop_token stop) {
      repair.stop = std::move(stop);
      pieces.Repair(verdict, files, repair);
    });
  } catch (const PieceChanged& changed) {
    notices().Message(
        texts::PieceChangedInRepair(PathRules::FileName(set_.PieceName(changed.Piece()))));
    return false;
  } catch (const RecoveryShortfall& shortfall) {
    // More proved lost while rebuilding than the check found: nothing is put in place.
    notices().Message(texts::RecoveryShort(PieceList(set_, shortfall.Pieces())));
    return false;
  }
  return true;
}

bool RepairOperation::AsListed(const RenameTransaction& transaction, const SplitPlan& plan,
                               const RecoveryPieces& pieces,
                               const RecoveryPieces::Verdict& verdict) {
  // Otherwise the recovery pieces rebuilt another version of a piece, and nothing goes in
  // place.
  if (digests_.empty()) return true;
  for (const std::int64_t k : verdict.pieces) {
    const std::string made = transaction.TempName(plan.PositionOf(k));
    const RegularFile::Opened file = RegularFile::Open(made, OpenMode::Read);
    if (!file.fd.Valid()) throw IoError(file.err, made);
    if (!PieceHasher::HashesTo(file.fd.Get(), 0, pieces.Layout().LengthOf(k),
                               digests_[static_cast<std::size_t>(k)], context_.stop)) {
      notices().Message(texts::RecoveryShort(PathRules::FileName(set_.PieceName(k))));
      return false;
    }
  }
  return true;
}

}  // namespace tesmarin
