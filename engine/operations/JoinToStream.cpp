// The join to standard output (JoinOperation::RunToStream).
#include <cerrno>

#include "engine/api/NameList.h"
#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/operations/JoinOperation.h"
#include "engine/operations/RunPolicy.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"

namespace tesmarin {

Outcome JoinOperation::RunToStream() {
  const Outcome refused = Outcome::Of(Outcome::Kind::Refused);
  ThrowIfCancelled();
  if (FileNotFound(request_.piece) || NotAPiece(request_.piece)) return refused;
  if (StandardStream::IsTerminal(StandardStream::kOutput)) {
    notices().Message(Tr(texts::kOutputIsTerminal));
    return refused;
  }
  set_ = PieceSet::OfPiece(request_.piece);
  setDoor_.emplace(set_.Folder(), set_.Key(), SetDoor::Access::Read);
  if (!Enter(*setDoor_)) return refused;

  // With recovery pieces every byte is checked against them first, as a join into a file
  // checks what it wrote: once sent, nothing can be checked again or rebuilt.
  std::optional<DamageMap> checked;
  if (auto pieces = RecoveryPieces::Find(set_, context_.stop); pieces) {
    ReportIgnored(*pieces);
    if (pieces->Described()) {
      const std::uint64_t length = pieces->Layout().Params().sourceLength;
      meter_.emplace(notices(), 2 * length, context_.options.progressInterval);
      RecoveryScan::Options options;
      options.threads = RunPolicy::For(context_.options, std::nullopt).Threads();
      // A piece that matches the list is intact, whatever a recovery piece says.
      const ChecksumFile::Digests digests = UsableList(set_, pieces->Layout().DataPieces());
      if (!digests.empty()) options.intact = ListedIntact(set_, digests);
      RecoveryPieces::Verdict verdict = pieces->Check(options, *meter_, context_.stop);
      using Finding = RecoveryPieces::Finding;
      if (verdict.finding == Finding::OtherSplit) {
        // Another split's of the name, which say nothing of this set.
        meter_.reset();
      } else if (verdict.finding == Finding::Ambiguous) {
        notices().Message(texts::RecoveryAmbiguous(RecoveryList(set_, verdict.rivals)));
        return refused;
      } else if (verdict.DataDamaged()) {
        notices().Message(
            verdict.finding == Finding::Rebuildable
                ? texts::NoRebuildIntoStream(PieceList(set_, verdict.pieces)) + "\n" +
                      texts::CanRepair(PathRules::FileName(request_.piece))
                : texts::RecoveryShort(PieceList(set_, verdict.assessment.beyondRepair)));
        return refused;
      } else {
        checked.emplace(std::move(*verdict.damage));
      }
    }
  }
  // A set that arrived incomplete or damaged is refused before anything is sent, with the
  // piece named; one that may only lack its empty last piece is asked about.
  const SetCheck::Report report = SetCheck::Inspect(set_, context_.stop, true);
  if (report.verdict == SetCheck::Verdict::LastMayBeMissing) {
    if (!notices().Question(SetCheck::Message(report, set_), Notices::Ask::LastPieceMayBeMissing))
      return Outcome::Of(Outcome::Kind::Declined);
    ThrowIfCancelled();
  } else if (report.verdict != SetCheck::Verdict::Whole) {
    notices().Message(SetCheck::Message(report, set_));
    return refused;
  }

  StandardStream out(StandardStream::kOutput, Tr(texts::kStandardOutput), context_.stop);
  if (StreamIsAPiece(out, report.count)) return refused;
  if (!meter_) meter_.emplace(notices(), report.total, context_.options.progressInterval);
  if (!SendPieces(out, report, checked ? &*checked : nullptr)) return refused;
  meter_->ReportFinal();
  ThrowIfCancelled();
  notices().Message(report.listed ? Tr(texts::kJoinVerified) : Tr(texts::kJoinDone));
  return Outcome::Of(Outcome::Kind::Done);
}

bool JoinOperation::StreamIsAPiece(const StandardStream& out, std::int64_t count) {
  // Appended to while it is read, a piece would never end.
  const FileFacts stream = out.Status();
  if (!stream.IsRegular()) return false;
  bool clash = false;
  for (std::int64_t k = 0; k < count && !clash; ++k) {
    const auto piece = FileQueries::Stat(set_.PieceName(k));
    clash = piece && FileQueries::SameFile(stream, *piece);
  }
  if (clash) notices().Message(texts::OutputInTheSet(out.Name()));
  return clash;
}

bool JoinOperation::SendPieces(StandardStream& out, const SetCheck::Report& report,
                               const DamageMap* checked) {
  FileSlot& current = state_.PieceFile;
  const std::size_t block = context_.options.blockSize;
  std::byte* buf = state_.TransferBuf(block);
  Sha256 sha;
  for (std::int64_t k = 0; k < report.count; ++k) {
    meter_->AtPiece(k);
    if (!OpenNextPiece()) throw IoError(ENOENT, set_.PieceName(k));
    const std::string name = PathRules::FileName(current.Path());
    // Its length must still be the one the look at the set found, and, after a check
    // against the recovery pieces, its stamp the one the check read (a piece the check
    // did not read is none of the set they describe).
    const std::uint64_t length = current.Opened().size;
    if (length != report.lengths[static_cast<std::size_t>(k)] ||
        (checked && (static_cast<std::size_t>(k) >= checked->stamps.size() ||
                     !checked->AsChecked(k, current.Opened())))) {
      notices().Message(texts::PieceChanged(name));
      return false;
    }
    std::uint64_t sent = 0;
    while (sent < length) {
      ThrowIfCancelled();
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(block, length - sent));
      std::size_t got = 0;
      if (report.listed) {
        // The list vouches for the bytes that go out: they are hashed from the buffer
        // they are sent from.
        got = current.Read(buf, want);
        sha.Update(buf, got);
        out.WriteAll(buf, got);
      } else {
        got = out.WriteFrom(current.Fd(), current.Path(), current.Position(), want, buf, block);
      }
      if (got == 0) break;
      sent += got;
      meter_->Add(got);
      meter_->ReportIfDue();
    }
    // All of it, and no other version of it: a piece cut short or rewritten under the
    // copy has sent bytes that are not the set's.
    if (sent != length || !current.Unchanged()) {
      notices().Message(texts::PieceChanged(name));
      return false;
    }
    if (report.listed && sha.Final() != report.digests[static_cast<std::size_t>(k)]) {
      notices().Message(texts::PieceDamaged(name));
      return false;
    }
  }
  current.Close();
  // A piece that appeared after the end since the look: the set is not what was checked.
  if (FileQueries::Exists(set_.PieceName(report.count)))
    throw IoError(EIO, set_.PieceName(report.count));
  return true;
}

}  // namespace tesmarin
