#include "engine/operations/JoinOperation.h"

#include <cerrno>

#include "engine/api/NameList.h"
#include "engine/api/OperationCancelled.h"
#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/commit/WorkingNames.h"
#include "engine/copy/RangeCopier.h"
#include "engine/operations/WritePlace.h"
#include "engine/recovery/write/RebuildIntoFile.h"
#include "engine/recovery/write/RecoveryShortfall.h"
#include "engine/set/ChecksumFile.h"
#include "engine/set/SetCheck.h"
#include "engine/sys/EngineError.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/FileSizeLimit.h"
#include "engine/sys/IoError.h"
#include "engine/sys/OrderedWrites.h"
#include "engine/sys/Replaceable.h"
#include "engine/sys/SharedFolder.h"

namespace tesmarin {

JoinOperation::JoinOperation(const RunContext& context, JoinRequest request)
    : Operation(context), request_(std::move(request)) {}

bool JoinOperation::SharesTheSetsKey(const std::string& target) const {
  const auto targetFolder = FileQueries::Stat(PathRules::FolderOrDot(PathRules::Directory(target)));
  const auto setFolder = FileQueries::Stat(PathRules::FolderOrDot(set_.Folder()));
  return targetFolder && setFolder && FileQueries::SameFile(*targetFolder, *setFolder) &&
         WorkingNames::KeyOf(PathRules::FileName(target)) == set_.Key();
}

bool JoinOperation::OutputIsAPiece(const std::string& target, std::int64_t count, bool sharedKey) {
  // Named as a piece or the checksum file of this set (the source's own name is fine).
  bool clash = sharedKey && PathRules::FileName(target) != set_.Key();
  if (const auto out = FileQueries::Stat(target)) {
    if (const auto chosen = FileQueries::Stat(request_.piece))
      clash = clash || FileQueries::SameFile(*out, *chosen);
    for (std::int64_t k = 0; k < count && !clash; ++k) {
      const auto st = FileQueries::Stat(set_.PieceName(k));
      clash = st && FileQueries::SameFile(*out, *st);
    }
  }
  if (clash) notices().Message(texts::OutputInTheSet(PathRules::FileName(request_.output)));
  return clash;
}

Outcome JoinOperation::Run() {
  if (request_.standardOutput) return RunToStream();
  const Outcome refused = Outcome::Of(Outcome::Kind::Refused);
  ThrowIfCancelled();
  if (FileNotFound(request_.piece)) return refused;
  if (request_.output.empty()) {
    notices().Message(Tr(texts::kNameOutput));
    return refused;
  }
  if (NotAPiece(request_.piece)) return refused;
  // The set is read from piece 0, whichever piece was chosen, and must be whole: a set
  // that lacks piece 0, or has a gap, would join into a file that is not the source.
  set_ = PieceSet::OfPiece(request_.piece);
  const std::optional<std::string> target = Target();
  if (!target) return refused;
  policy_ = RunPolicy::For(context_.options, PathRules::Directory(*target));
  // An output under the source's own name beside the pieces goes by the set's key: the
  // set's lock, taken for writing, covers both.
  const bool sharedKey = SharesTheSetsKey(*target);
  setDoor_.emplace(set_.Folder(), set_.Key(),
                   sharedKey ? SetDoor::Access::Write : SetDoor::Access::Read);
  if (!Enter(*setDoor_)) return refused;
  std::optional<SetCheck::Report> report;
  if (const auto stopped = CheckSet(report)) return *stopped;
  const std::int64_t count = rebuild_ ? rebuild_->pieces.Layout().DataPieces() : report->count;
  const std::uint64_t total =
      rebuild_ ? rebuild_->pieces.Layout().Params().sourceLength : report->total;
  std::optional<FileFacts> old;
  if (!OutputMayBeWritten(*target, count, total, sharedKey, old)) return refused;
  CreateOutput(*target, old, total);
  // With a checksum list every piece is hashed as it was written: read back from the
  // output right after its copy, from the page cache.
  listed_ = rebuild_ ? rebuild_->digests : report->digests;
  const bool verify = rebuild_ ? !listed_.empty() : report->listed;
  if (!WriteOutput(report, count, total, verify)) return refused;
  CloseOutput(report);

  transaction_->Commit();
  transaction_->Finish();
  std::string done = verify ? Tr(texts::kJoinVerified) : Tr(texts::kJoinDone);
  if (!rebuilt_.empty()) done += "\n" + texts::PiecesRebuilt(PieceList(set_, rebuilt_));
  if (written_) return ReadBackOutput(*target, *written_, done);
  notices().Message(done);
  return Outcome::Of(Outcome::Kind::Done);
}

std::optional<std::string> JoinOperation::Target() {
  // Writing through a link writes the file it names, as creating over the link would,
  // also when that file does not exist yet; in a shared folder only a link the kernel
  // itself would follow for us.
  const auto followed = SharedFolder::FollowLinks(request_.output);
  if (!followed) {
    notices().Message(texts::OthersLinkInSharedFolder(PathRules::FileName(request_.output)));
    return std::nullopt;
  }
  if (const std::string problem = WritePlace::OutputProblem(*followed); !problem.empty()) {
    notices().Message(problem);
    return std::nullopt;
  }
  return followed;
}

std::optional<Outcome> JoinOperation::CheckSet(std::optional<SetCheck::Report>& report) {
  // A set with recovery pieces that lacks pieces, or has some of a wrong length, is
  // checked against them first: what is lost is rebuilt into the output, and what cannot
  // be is refused here. One whose pieces are all there is copied as always and checked as
  // written (CheckWritten). Without recovery pieces the join goes as it always has.
  if (const auto refusal = LookForDamage(); refusal) {
    notices().Message(*refusal);
    return Outcome::Of(Outcome::Kind::Refused);
  }
  if (rebuild_) return std::nullopt;
  // A set that arrived incomplete or damaged is refused before anything is written, with
  // the piece named; one that may only lack its empty last piece is asked about.
  report = SetCheck::Inspect(set_, context_.stop, true);
  if (report->verdict == SetCheck::Verdict::LastMayBeMissing) {
    if (!notices().Question(SetCheck::Message(*report, set_), Notices::Ask::LastPieceMayBeMissing))
      return Outcome::Of(Outcome::Kind::Declined);
    ThrowIfCancelled();
  } else if (report->verdict != SetCheck::Verdict::Whole) {
    notices().Message(SetCheck::Message(*report, set_));
    return Outcome::Of(Outcome::Kind::Refused);
  }
  return std::nullopt;
}

bool JoinOperation::OutputMayBeWritten(const std::string& target, std::int64_t count,
                                       std::uint64_t total, bool sharedKey,
                                       std::optional<FileFacts>& old) {
  if (OutputIsAPiece(target, count, sharedKey)) return false;
  // Another user's file under the output's name in a shared folder would keep its owner
  // and mode, and hand that user the data.
  const SharedFolder outputFolder = SharedFolder::Of(PathRules::Directory(target));
  if (const auto entry = FileQueries::LinkStat(target); entry && !outputFolder.MayReplace(*entry)) {
    notices().Message(texts::OthersNameInSharedFolder(PathRules::FileName(target)));
    return false;
  }
  if (const auto limit = FileSizeLimit::Of(PathRules::Directory(target)); limit && total > *limit) {
    notices().Message(texts::OutputTooLargeForFat(PathRules::FileName(target)));
    return false;
  }
  old = Replaceable::Check(target, outputFolder);
  if (sharedKey) return true;
  outputDoor_.emplace(PathRules::Directory(target),
                      WorkingNames::KeyOf(PathRules::FileName(target)), SetDoor::Access::Write,
                      PathRules::FileName(target));
  return Enter(*outputDoor_);
}

void JoinOperation::CreateOutput(const std::string& target, const std::optional<FileFacts>& old,
                                 std::uint64_t total) {
  transaction_.emplace(OutputPlan(target));
  FileSlot& whole = state_.WholeFile;
  transaction_->Started(0);
  whole.Bind(transaction_->TempName(0));
  whole.Create(old ? &*old : nullptr, FileSlot::CreateMode());
  // A rebuild writes the lost ranges first, each at its place, then copies the rest
  // around them: on media that need it, the output gets its length first (and the policy
  // gives every rebuild there one thread).
  if (rebuild_ && policy_.Ordered())
    OrderedWrites::Fill(whole.Fd(), total, whole.Path(), context_.stop);
}

bool JoinOperation::WriteOutput(const std::optional<SetCheck::Report>& report, std::int64_t count,
                                std::uint64_t total, bool verify) {
  // The bar counts the copy, the check of what was written against the recovery pieces,
  // and the hashing for a list. A rebuild's bar began with its check.
  using Work = ProgressMeter::Work;
  if (!meter_)
    meter_.emplace(notices(),
                   ProgressMeter::Units(Work::Medium, total) +
                       (verify ? ProgressMeter::Units(Work::Cached, total) : 0) +
                       (checkWritten_ ? ProgressMeter::Units(Work::Cached, total) : 0) +
                       // A read-back: the pieces again from the page cache, for what the
                       // medium must give back, and the output from the medium.
                       (request_.verifyWritten ? ProgressMeter::Units(Work::Cached, total) +
                                                     ProgressMeter::Units(Work::Medium, total)
                                               : 0),
                   context_.options.progressInterval);
  if (verify)
    hasher_.emplace(
        policy_.Threads(static_cast<std::uint64_t>(count)), *meter_, context_.stop,
        [this](std::int64_t k, const Sha256::Digest& digest) { TakeDigest(k, digest); });
  RangeCopier copier(state_, context_.options, context_.stop, *meter_, true);
  if (request_.verifyWritten && !rebuild_) outputBlocks_.emplace();
  if (rebuild_ ? !WriteRebuilt(copier) : !CopyPieces(copier, *report)) return false;
  if (checkWritten_) {
    if (const auto refusal = CheckWritten(total, *report)) {
      notices().Message(*refusal);
      return false;
    }
  }
  if (hasher_) {
    hasher_->Finish();
    if (differs_ >= 0) {
      notices().Message(texts::PieceDamaged(PathRules::FileName(set_.PieceName(differs_))));
      return false;
    }
  }
  // What the medium must give back: the pieces' bytes as they were copied; after a
  // rebuild, the output as written, from the page cache (its rebuilt cells passed through
  // this program only in parts, out of order).
  FileSlot& whole = state_.WholeFile;
  if (outputBlocks_)
    written_ = outputBlocks_->Take();
  else if (request_.verifyWritten)
    written_ = WrittenBlocks::Of(whole.Fd(), total, whole.Path(), context_.stop,
                                 [this](std::uint64_t bytes) {
                                   meter_->Add(ProgressMeter::Work::Cached, bytes);
                                   meter_->ReportIfDue();
                                 });
  if (!written_) meter_->ReportFinal();
  copier.CheckCancel();
  return true;
}

void JoinOperation::CloseOutput(const std::optional<SetCheck::Report>& report) {
  // The file as it was, when the set says how it was: its time is set after the last
  // write, and goes on the disk with the data.
  FileSlot& whole = state_.WholeFile;
  const std::optional<FileAttributes> attributes =
      request_.restoreAttributes ? Recorded(report) : std::nullopt;
  if (attributes) {
    whole.Restore(*attributes);
    whole.Sync();
  } else {
    whole.DataSync();
  }
  whole.Close();
}

Outcome JoinOperation::ReadBackOutput(const std::string& target, const WrittenBlocks& written,
                                      const std::string& done) {
  ReadBack::Result result;
  try {
    result = ReadBack::Of(target, written, context_.stop, [this](std::uint64_t bytes) {
      meter_->Add(ProgressMeter::Work::Medium, bytes);
      meter_->ReportIfDue();
    });
  } catch (const OperationCancelled&) {
    // The output is in place and stays; only the check was cut short.
    notices().Message(Tr(texts::kReadBackCancelled));
    throw;
  }
  meter_->ReportFinal();
  if (result.firstBad) {
    notices().Message(texts::ReadBackDiffers(PathRules::FileName(target), *result.firstBad));
    return Outcome::Of(Outcome::Kind::Refused);
  }
  notices().Message(done + "\n" +
                    (result.reach == ReadBack::Reach::Memory
                         ? texts::ReadBackInMemory(PathRules::FolderOrDot(PathRules::Directory(target)))
                         : std::string(Tr(texts::kReadBackDone))));
  return Outcome::Of(Outcome::Kind::Done);
}

std::optional<FileAttributes> JoinOperation::Recorded(
    const std::optional<SetCheck::Report>& report) const {
  // The recovery pieces' headers vouch for them with their CRC; the list has them when
  // there are none, or none that recorded them.
  const RecoveryPieces* pieces = rebuild_        ? &rebuild_->pieces
                                 : checkWritten_ ? &*checkWritten_
                                                 : nullptr;
  if (pieces && pieces->Description().attributes) return pieces->Description().attributes;
  return report ? report->attributes : std::nullopt;
}

void JoinOperation::TakeDigest(std::int64_t k, const Sha256::Digest& digest) {
  // Called by one hashing thread at a time.
  if (digest != listed_[static_cast<std::size_t>(k)] && (differs_ < 0 || k < differs_))
    differs_ = k;
}

std::optional<std::string> JoinOperation::LookForDamage() {
  // Every data piece there at its own length: the join copies as it always has, and checks
  // what it wrote against the recovery pieces afterwards (CheckWritten), so that a whole
  // set is read once. Only a set with pieces missing or of a wrong length is checked
  // first, to know what to rebuild.
  auto pieces = RecoveryPieces::Find(set_, context_.stop);
  if (!pieces) return std::nullopt;
  ReportIgnored(*pieces);
  if (!pieces->Described()) return std::nullopt;
  const RecoveryPieces::Verdict glance = pieces->Glance(false, context_.stop);
  if (!glance.DataDamaged()) {
    checkWritten_.emplace(std::move(*pieces));
    return std::nullopt;
  }
  // The list, when it is there and usable, checks the output as written, rebuilt pieces
  // and all; and a piece that matches it is intact, whatever a recovery piece says.
  ChecksumFile::Digests digests = UsableList(set_, pieces->Layout().DataPieces());
  // One bar for the whole join: this check, the output's bytes (rebuilt, or copied from
  // the pieces the check has just read), and their hashes. What is rebuilt is planned
  // from what the lengths show, and the rest of the bar stands for what the check found.
  using Work = ProgressMeter::Work;
  const RecoveryLayout& layout = pieces->Layout();
  const std::uint64_t length = layout.Params().sourceLength;
  // The rebuild reads the rest of each group from the page cache, but its parity from the
  // medium: this check reads no parity.
  const auto output = [&](const DamageMap::Reads& reads, std::uint64_t rebuilt) {
    return ProgressMeter::Units(Work::Cached, reads.data) +
           ProgressMeter::Units(Work::Medium, reads.parity) +
           ProgressMeter::Units(Work::Cached, length - rebuilt) +
           (digests.empty() ? 0 : ProgressMeter::Units(Work::Cached, length)) +
           // A read-back: the output from the page cache, then from the medium.
           (request_.verifyWritten ? ProgressMeter::Units(Work::Cached, length) +
                                         ProgressMeter::Units(Work::Medium, length)
                                   : 0);
  };
  std::uint64_t lost = 0;
  for (const std::int64_t k : glance.pieces) lost += layout.LengthOf(k);
  const std::uint64_t unread = glance.damage ? glance.damage->Unread(false) : 0;
  meter_.emplace(notices(),
                 ProgressMeter::Units(Work::Medium, length - unread) +
                     output(DamageMap::RebuildReads(layout, glance.pieces), lost),
                 context_.options.progressInterval);
  RecoveryScan::Options options;
  options.threads = policy_.Threads();
  if (!digests.empty()) options.intact = ListedIntact(set_, digests);
  RecoveryPieces::Verdict verdict = pieces->Check(options, *meter_, context_.stop);
  // Whole data after all, or another split's recovery pieces (an older version's, which
  // leaves them be): the join goes as for a set without them, its copy the rest of the
  // bar. Splits the data cannot tell apart rebuild nothing.
  if (!verdict.DataDamaged()) {
    meter_->Replan(ProgressMeter::Units(Work::Medium, length) +
                   (digests.empty() ? 0 : ProgressMeter::Units(Work::Cached, length)));
    return std::nullopt;
  }
  if (verdict.finding == RecoveryPieces::Finding::Ambiguous)
    return texts::RecoveryAmbiguous(RecoveryList(set_, verdict.rivals));
  if (verdict.finding == RecoveryPieces::Finding::BeyondRepair)
    return texts::RecoveryShort(PieceList(set_, verdict.assessment.beyondRepair));
  meter_->Replan(output(verdict.damage->RebuildReads(), verdict.damage->RebuiltBytes()));
  rebuilt_ = verdict.pieces;
  rebuild_.emplace(Rebuild{std::move(*pieces), std::move(verdict), std::move(digests)});
  return std::nullopt;
}

std::optional<std::string> JoinOperation::CheckWritten(std::uint64_t total,
                                                       const SetCheck::Report& report) {
  FileSlot& whole = state_.WholeFile;
  RecoveryPieces& pieces = *checkWritten_;
  // It reads the output the copy has just written, from the page cache.
  meter_->Doing(ProgressMeter::Work::Cached);
  RecoveryScan::Options options;
  options.threads = policy_.Threads();
  options.joined = whole.Fd();
  options.joinedLength = total;
  options.joinedPath = whole.Path();
  // A piece that matches the list, as it was copied into the output, is intact.
  if (report.listed && !report.lengths.empty())
    options.intact = [&](std::int64_t k) {
      if (k >= report.count || static_cast<std::size_t>(k) >= report.digests.size()) return false;
      return PieceHasher::HashesTo(whole.Fd(), static_cast<std::uint64_t>(k) * report.lengths[0],
                                   report.lengths[static_cast<std::size_t>(k)],
                                   report.digests[static_cast<std::size_t>(k)], context_.stop);
    };
  const RecoveryPieces::Verdict verdict = pieces.Check(options, *meter_, context_.stop);
  // Another split's recovery pieces have no damage to tell.
  if (verdict.DataDamaged()) {
    if (verdict.finding == RecoveryPieces::Finding::Ambiguous)
      return texts::RecoveryAmbiguous(RecoveryList(set_, verdict.rivals));
    if (verdict.finding == RecoveryPieces::Finding::BeyondRepair)
      return texts::RecoveryShort(PieceList(set_, verdict.assessment.beyondRepair));
    // The cells that were damaged at their own length, rebuilt over what was copied: from
    // one thread where the medium takes a file only from one writer.
    RecoveryWork work;
    work.threads = policy_.Writers();
    work.stop = context_.stop;
    RebuildIntoFile sink(whole, pieces.Layout().Params().pieceLength);
    try {
      pieces.Rebuild(verdict, sink, work);
    } catch (const RecoveryShortfall& shortfall) {
      return texts::RecoveryShort(PieceList(set_, shortfall.Pieces()));
    }
    rebuilt_.insert(rebuilt_.end(), verdict.pieces.begin(), verdict.pieces.end());
  }
  // The list checks the output only now, as it stands after any rebuild.
  if (hasher_) {
    for (std::int64_t k = 0; k < report.count; ++k)
      hasher_->Add(k, whole.Fd(), static_cast<std::uint64_t>(k) * report.lengths[0],
                   report.lengths[static_cast<std::size_t>(k)]);
  }
  return std::nullopt;
}

bool JoinOperation::CopyPieces(RangeCopier& copier, const SetCheck::Report& report) {
  FileSlot& whole = state_.WholeFile;
  FileSlot& current = state_.PieceFile;
  const std::int64_t count = report.count;
  while (OpenNextPiece()) {
    const std::int64_t k = nextPiece_ - 1;
    meter_->AtPiece(k);
    const std::uint64_t length = current.Opened().size;
    const std::uint64_t offset = whole.Position();
    // Its length must still be the one the look at the set found, and stay so.
    const bool sameAsLooked = k >= count || length == report.lengths[static_cast<std::size_t>(k)];
    if (!sameAsLooked || !CopyPiece(copier, length)) {
      notices().Message(texts::PieceChanged(PathRules::FileName(current.Path())));
      return false;
    }
    // What a read-back compares the output with: the piece's bytes the kernel just
    // copied, from the page cache, never the output's, which on some media would read
    // the medium and vouch for whatever it gives back.
    if (outputBlocks_)
      outputBlocks_->AddFrom(current.Fd(), 0, length, current.Path(), context_.stop,
                             [this](std::uint64_t bytes) {
                               meter_->Add(ProgressMeter::Work::Cached, bytes);
                             });
    // The output's descriptor stays open until the hasher is done. Checked against the
    // recovery pieces first, a piece is hashed once that check is done.
    if (hasher_ && !checkWritten_) hasher_->Add(k, whole.Fd(), offset, length);
  }
  current.Close();
  // The set changed while we read it: a piece vanished, or one appeared after the end.
  if (nextPiece_ < count) throw IoError(ENOENT, set_.PieceName(nextPiece_));
  if (nextPiece_ > count) throw IoError(EIO, set_.PieceName(count));
  return true;
}

bool JoinOperation::WriteRebuilt(RangeCopier& copier) {
  FileSlot& whole = state_.WholeFile;
  FileSlot& current = state_.PieceFile;
  const RecoveryLayout& layout = rebuild_->pieces.Layout();
  const std::uint64_t pieceLength = layout.Params().pieceLength;
  // The lost cells first, rebuilt and each checked against its own CRC...
  RecoveryWork work;
  work.threads = policy_.Writers();
  work.meter = &*meter_;
  RebuildIntoFile sink(whole, pieceLength);
  try {
    meter_->While(context_.stop, [&](std::stop_token stop) {
      work.stop = std::move(stop);
      rebuild_->pieces.Rebuild(rebuild_->verdict, sink, work);
    });
  } catch (const RecoveryShortfall& shortfall) {
    // More proved lost while rebuilding than the check found (a parity cell that does not
    // match its record): nothing of the output is kept.
    notices().Message(texts::RecoveryShort(PieceList(set_, shortfall.Pieces())));
    return false;
  }
  // ...then every range the check found right, copied from its piece as a plain join
  // copies (from the page cache the check has just filled), and each piece hashed from
  // the output once it is complete.
  meter_->Doing(ProgressMeter::Work::Cached);
  for (std::int64_t k = 0; k < layout.DataPieces(); ++k) {
    meter_->AtPiece(k);
    const DamageMap& damage = *rebuild_->verdict.damage;
    const std::vector<DamageMap::Run> kept = damage.KeptBytes(k);
    if (!kept.empty()) {
      current.Close();
      current.Bind(set_.PieceName(k));
      current.OpenExisting();
      // The bytes copied must be the bytes the check read: a piece written to since (its
      // change time moves with any write) is not what was checked.
      if (!damage.AsChecked(k, current.Opened())) {
        notices().Message(texts::PieceChanged(PathRules::FileName(current.Path())));
        return false;
      }
      for (const DamageMap::Run& range : kept) {
        current.Position() = range.first;
        whole.Position() = static_cast<std::uint64_t>(k) * pieceLength + range.first;
        if (!CopyPiece(copier, range.end - range.first)) {
          notices().Message(texts::PieceChanged(PathRules::FileName(current.Path())));
          return false;
        }
      }
    }
    if (hasher_)
      hasher_->Add(k, whole.Fd(), static_cast<std::uint64_t>(k) * pieceLength, layout.LengthOf(k));
  }
  current.Close();
  return true;
}

bool JoinOperation::CopyPiece(RangeCopier& copier, std::uint64_t length) {
  FileSlot& current = state_.PieceFile;
  try {
    copier.Copy(current, state_.WholeFile, length);
  } catch (const IoError&) {
    // A piece cut short under the copy reads as an early end: say what happened.
    if (!current.Unchanged()) return false;
    throw;
  }
  return current.Unchanged();
}

bool JoinOperation::OpenNextPiece() {
  FileSlot& current = state_.PieceFile;
  current.Close();
  const std::string name = set_.PieceName(nextPiece_);
  if (!FileQueries::Exists(name)) return false;
  current.Bind(name);
  current.OpenExisting();
  ++nextPiece_;
  return true;
}

}  // namespace tesmarin
