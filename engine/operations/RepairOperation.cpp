#include "engine/operations/RepairOperation.h"

#include <vector>

#include "engine/api/NameList.h"
#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/commit/RenameTransaction.h"
#include "engine/commit/SplitPlan.h"
#include "engine/copy/PieceHasher.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/operations/RunPolicy.h"
#include "engine/operations/WritePlace.h"
#include "engine/recovery/RecoveryPieces.h"
#include "engine/recovery/write/PieceChanged.h"
#include "engine/recovery/write/RecoveryShortfall.h"
#include "engine/recovery/write/TransactionFiles.h"
#include "engine/set/ChecksumFile.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"
#include "engine/sys/RegularFile.h"
#include "engine/sys/SharedFolder.h"

namespace tesmarin {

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

  auto pieces = RecoveryPieces::Find(set_, context_.stop);
  if (pieces) ReportIgnored(*pieces);
  // A later format's recovery piece may describe the set in ways this version cannot
  // check: rewriting or removing it could lose what that version would rebuild.
  if (const auto newer = pieces ? pieces->NewerVersion() : std::nullopt) {
    notices().Message(texts::RecoveryNewer(PathRules::FileName(set_.RecoveryName(*newer))));
    return refused;
  }
  if (!pieces || !pieces->Described()) {
    notices().Message(texts::NoRecovery(PathRules::FileName(request_.piece)));
    return refused;
  }
  // Every byte read once, the recovery pieces' too: a damaged recovery piece is rewritten
  // as well, so that the set can lose as many pieces again.
  const RunPolicy policy = RunPolicy::For(context_.options, set_.Folder());
  RecoveryScan::Options options;
  options.threads = policy.Threads();
  options.parity = true;
  // The list, where it is usable, says which pieces are intact, and checks every piece
  // the repair rebuilds before it is put in place.
  const ChecksumFile::Digests digests = UsableList(set_, pieces->Layout().DataPieces());
  if (!digests.empty()) options.intact = ListedIntact(set_, digests);
  // One bar for the check and the repair. What the repair rewrites is known only once the
  // check has said: at most every data piece, and every data byte read once more to code
  // the recovery pieces. The total narrows to the real work then.
  const std::uint64_t checked = pieces->CheckBytes(true);
  const std::uint64_t length = pieces->Layout().Params().sourceLength;
  ProgressMeter meter(notices(), checked + 2 * length, context_.options.progressInterval);
  const RecoveryPieces::Verdict verdict = pieces->Check(options, meter, context_.stop);
  // Another split's recovery pieces: writing pieces from them would replace this set by
  // that one. Nor is one of two splits the data cannot tell apart a ground for writing
  // anything.
  if (verdict.finding == RecoveryPieces::Finding::OtherSplit) {
    notices().Message(texts::NoRecovery(PathRules::FileName(request_.piece)));
    return refused;
  }
  if (verdict.finding == RecoveryPieces::Finding::Ambiguous) {
    notices().Message(texts::RecoveryAmbiguous(RecoveryList(set_, verdict.rivals)));
    return refused;
  }
  const RecoveryLayout& layout = pieces->Layout();
  const DamageMap& damage = *verdict.damage;
  if (verdict.finding == RecoveryPieces::Finding::Whole) {
    meter.Narrow(checked);
    meter.ReportFinal();
    notices().Message(Tr(texts::kSetWhole));
    return Outcome::Of(Outcome::Kind::Done);
  }
  std::vector<std::string> names;
  const auto nameOf = [&](std::int64_t k) { return PathRules::FileName(set_.PieceName(k)); };
  if (verdict.finding == RecoveryPieces::Finding::BeyondRepair) {
    for (const std::int64_t k : verdict.assessment.beyondRepair) names.push_back(nameOf(k));
    notices().Message(texts::RecoveryShort(texts::NameList(names)));
    return refused;
  }

  // The set's plan as its split made it, the list kept where there is one, with only the
  // files to rebuild new; like a split's commit, it takes away pieces and recovery pieces
  // of the name beyond the set.
  SplitPlan plan(set_.Folder(), set_.Key(), layout.DataPieces(),
                 FileQueries::Exists(set_.ChecksumName()), layout.Files());
  std::vector<std::int64_t> only;
  std::uint64_t work = 0;  // the bytes the repair counts: each new piece, the coder's reads
  for (const DamageMap::Piece& piece : damage.pieces) {
    only.push_back(piece.number);
    names.push_back(nameOf(piece.number));
    work += layout.LengthOf(piece.number);
  }
  for (const std::int64_t q : verdict.files) {
    only.push_back(plan.RecoveryIndex(q));
    names.push_back(PathRules::FileName(set_.RecoveryName(q)));
  }
  if (!verdict.files.empty()) work += length;
  // Each name must hold a regular file that may be replaced (or nothing), before anything
  // is written, and the refusal names it.
  for (const std::int64_t index : only) {
    const std::string path = plan.SetPath(index);
    auto facts = FileQueries::LinkStat(path);
    if (facts && facts->IsLink()) facts = FileQueries::Stat(path);
    if (facts && !facts->IsRegular()) {
      notices().Message(texts::NotOursToRemove(PathRules::FileName(path)));
      return refused;
    }
  }
  plan.Only(only);
  if (door_->IgnoresCase()) plan.IgnoreCase();
  if (const auto foreign = plan.FirstNotOursToRemove()) {
    notices().Message(texts::NotOursToRemove(*foreign));
    return refused;
  }
  const SharedFolder shared = SharedFolder::Of(set_.Folder());
  RenameTransaction transaction(plan);
  {
    TransactionFiles files(transaction, plan, shared, FileSlot::CreateMode());
    RecoveryWork repair;
    repair.meter = &meter;
    repair.ordered = policy.Ordered();
    repair.threads = policy.Writers();
    meter.Narrow(checked + work);
    try {
      meter.While(context_.stop, [&](std::stop_token stop) {
        repair.stop = std::move(stop);
        pieces->Repair(verdict, files, repair);
      });
    } catch (const PieceChanged& changed) {
      notices().Message(texts::PieceChangedInRepair(nameOf(changed.Piece())));
      return refused;
    } catch (const RecoveryShortfall& shortfall) {
      // More proved lost while rebuilding than the check found: nothing is put in place.
      names.clear();
      for (const std::int64_t k : shortfall.Pieces()) names.push_back(nameOf(k));
      notices().Message(texts::RecoveryShort(texts::NameList(names)));
      return refused;
    }
  }
  ThrowIfCancelled();
  // Every piece rebuilt must be the one the list names: otherwise the recovery pieces
  // rebuilt another version of it, and nothing goes in place.
  if (!digests.empty())
    for (const DamageMap::Piece& piece : damage.pieces) {
      const std::string made = transaction.TempName(plan.PositionOf(piece.number));
      const RegularFile::Opened file = RegularFile::Open(made, OpenMode::Read);
      if (!file.fd.Valid()) throw IoError(file.err, made);
      if (!PieceHasher::HashesTo(file.fd.Get(), 0, layout.LengthOf(piece.number),
                                 digests[static_cast<std::size_t>(piece.number)], context_.stop)) {
        notices().Message(texts::RecoveryShort(nameOf(piece.number)));
        return refused;
      }
    }
  meter.Reach(checked + work);  // the coder reads only the stripes it rewrites
  meter.ReportFinal();
  transaction.Commit();
  transaction.Finish();
  notices().Message(Tr(texts::kRepairDone) + std::string("\n") +
                    texts::PiecesRebuilt(texts::NameList(names)));
  return Outcome::Of(Outcome::Kind::Done);
}

}  // namespace tesmarin
