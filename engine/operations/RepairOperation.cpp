#include "engine/operations/RepairOperation.h"

#include <fcntl.h>
#include <sys/stat.h>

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
#include "engine/recovery/PieceChanged.h"
#include "engine/recovery/RecoveryGlance.h"
#include "engine/recovery/RecoveryRepair.h"
#include "engine/recovery/RecoveryScan.h"
#include "engine/recovery/RecoveryShortfall.h"
#include "engine/recovery/TransactionFiles.h"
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

  auto scan = RecoveryScan::Find(set_, context_.stop);
  if (scan) ReportIgnored(*scan, set_);
  // A later format's recovery piece may describe the set in ways this version cannot
  // check: rewriting or removing it could lose what that version would rebuild.
  if (scan)
    for (const RecoveryScan::Found& found : scan->Files())
      if (found.standing == RecoveryScan::Standing::NewerVersion) {
        notices().Message(
            texts::RecoveryNewer(PathRules::FileName(set_.RecoveryName(found.number))));
        return refused;
      }
  if (!scan || !scan->Described()) {
    notices().Message(texts::NoRecovery(PathRules::FileName(request_.piece)));
    return refused;
  }
  // Every byte read once, the recovery pieces' too: a damaged recovery piece is rewritten
  // as well, so that the set can lose as many pieces again.
  const RunPolicy policy = RunPolicy::For(context_.options, set_.Folder());
  RecoveryScan::Options options;
  options.threads = policy.Threads();
  options.parity = true;
  const RecoveryLayout& layout = scan->Layout();
  // The list, where it is usable, says which pieces are intact, and checks every piece
  // the repair rebuilds before it is put in place.
  const ChecksumFile::Digests digests = UsableList(set_, layout.DataPieces());
  if (!digests.empty()) options.intact = ListedIntact(set_, digests);
  // One bar for the check and the repair. What the repair rewrites is planned from what
  // the lengths show (the pieces missing or of a wrong length rebuilt, the data read once
  // more from the page cache to code the recovery pieces that are missing or short);
  // once the check has said what it is, the rest of the bar stands for that.
  using Work = ProgressMeter::Work;
  const std::uint64_t checked = scan->CheckBytes(true);
  const std::uint64_t length = layout.Params().sourceLength;
  const RecoveryGlance::Result glance = RecoveryGlance::Of(*scan, set_, context_.stop);
  // The rebuild reads the rest of each group from the page cache the check has filled,
  // and writes each new piece onto the medium.
  const auto rewrite = [&](const DamageMap::Reads& reads, std::uint64_t pieces) {
    return ProgressMeter::Units(Work::Cached, reads.data + reads.parity) +
           ProgressMeter::Units(Work::Medium, pieces);
  };
  std::uint64_t lost = 0;
  for (const std::int64_t k : glance.pieces) lost += layout.LengthOf(k);
  const std::uint64_t planned =
      rewrite(DamageMap::RebuildReads(layout, glance.pieces), lost) +
      (glance.files.empty() ? 0 : ProgressMeter::Units(Work::Cached, length));
  ProgressMeter meter(
      notices(), ProgressMeter::Units(Work::Medium, checked - glance.unreadWithParity) + planned,
      context_.options.progressInterval);
  const RecoveryScan::Evidence evidence = scan->Choose(options, meter, context_.stop);
  // Recovery pieces that vouch for none of the bytes there are another split's: writing
  // pieces from them would replace this set by that one. Nor is one of two splits the
  // data cannot tell apart a ground for writing anything.
  if (evidence.verdict == RecoveryScan::Evidence::Verdict::NotBorne) {
    notices().Message(texts::NoRecovery(PathRules::FileName(request_.piece)));
    return refused;
  }
  if (evidence.verdict == RecoveryScan::Evidence::Verdict::Ambiguous) {
    notices().Message(texts::RecoveryAmbiguous(RecoveryList(set_, evidence.rivals)));
    return refused;
  }
  const DamageMap& damage = *evidence.damage;
  const DamageMap::Verdict verdict = damage.Assess();
  if (verdict.whole) {
    meter.ReportFinal();
    notices().Message(Tr(texts::kSetWhole));
    return Outcome::Of(Outcome::Kind::Done);
  }
  std::vector<std::string> names;
  const auto nameOf = [&](std::int64_t k) { return PathRules::FileName(set_.PieceName(k)); };
  if (!verdict.rebuildable) {
    for (const std::int64_t k : verdict.beyondRepair) names.push_back(nameOf(k));
    notices().Message(texts::RecoveryShort(texts::NameList(names)));
    return refused;
  }

  // The set's plan as its split made it, the list kept where there is one, with only the
  // files to rebuild new; like a split's commit, it takes away pieces and recovery pieces
  // of the name beyond the set.
  SplitPlan plan(set_.Folder(), set_.Key(), layout.DataPieces(),
                 FileQueries::Exists(set_.ChecksumName()), layout.Files());
  std::vector<std::int64_t> only;
  // What the repair counts: what the lost bytes are rebuilt from, each new piece written,
  // and the coder's reads.
  std::uint64_t pieces = 0;
  for (const DamageMap::Piece& piece : damage.pieces) {
    only.push_back(piece.number);
    names.push_back(nameOf(piece.number));
    pieces += layout.LengthOf(piece.number);
  }
  std::uint64_t work = rewrite(damage.RebuildReads(), pieces);
  for (const std::int64_t q : damage.FilesToRewrite()) {
    only.push_back(plan.RecoveryIndex(q));
    names.push_back(PathRules::FileName(set_.RecoveryName(q)));
  }
  if (!damage.FilesToRewrite().empty()) work += ProgressMeter::Units(Work::Cached, length);
  // Each name must hold a regular file that may be replaced (or nothing), before anything
  // is written, and the refusal names it.
  for (const std::int64_t index : only) {
    const std::string path = plan.SetPath(index);
    auto st = FileQueries::LinkStat(path);
    if (st && S_ISLNK(st->st_mode)) st = FileQueries::Stat(path);
    if (st && !S_ISREG(st->st_mode)) {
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
    repair.parityCached = true;
    repair.ordered = policy.Ordered();
    repair.threads = policy.Writers();
    meter.Replan(work);
    // The coder reads the data again from the page cache; the rebuild and the new pieces
    // count as their own work.
    meter.Doing(Work::Cached);
    try {
      meter.While(context_.stop, [&](std::stop_token stop) {
        repair.stop = std::move(stop);
        RecoveryRepair(*scan, damage, repair).Run(files);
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
      const RegularFile::Opened file = RegularFile::Open(made, O_RDONLY);
      if (!file.fd.Valid()) throw IoError(file.err, made);
      if (!PieceHasher::HashesTo(file.fd.Get(), 0, layout.LengthOf(piece.number),
                                 digests[static_cast<std::size_t>(piece.number)], context_.stop)) {
        notices().Message(texts::RecoveryShort(nameOf(piece.number)));
        return refused;
      }
    }
  meter.ReportFinal();  // the coder reads only the stripes it rewrites
  transaction.Commit();
  transaction.Finish();
  notices().Message(Tr(texts::kRepairDone) + std::string("\n") +
                    texts::PiecesRebuilt(texts::NameList(names)));
  return Outcome::Of(Outcome::Kind::Done);
}

}  // namespace tesmarin
