#include "engine/operations/VerifyOperation.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "engine/api/NameList.h"
#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/copy/PieceHasher.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/set/SetCheck.h"
#include "engine/set/SetShape.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

using Status = VerifyRequest::Status;

VerifyOperation::VerifyOperation(const RunContext& context, VerifyRequest request)
    : Operation(context), request_(std::move(request)) {}

Outcome VerifyOperation::Run() {
  const Outcome refused = Outcome::Of(Outcome::Kind::Refused);
  ThrowIfCancelled();
  policy_ = RunPolicy::For(context_.options, std::nullopt);
  if (!EnterSetOf(request_.piece, SetDoor::Access::Read, set_, door_)) return refused;
  // One look at each piece: its length, or that it is not there.
  const SetCheck::Report report = SetCheck::Inspect(set_, context_.stop, true);
  if (report.verdict == SetCheck::Verdict::ListUnusable) {
    notices().Message(SetCheck::Message(report, set_));
    return refused;
  }
  const std::int64_t listed = static_cast<std::int64_t>(report.digests.size());
  const auto lengthOf = [&report](std::int64_t k) -> std::optional<std::uint64_t> {
    if (k < report.count) return report.lengths[static_cast<std::size_t>(k)];
    const auto beyond = report.beyond.find(k);
    if (beyond == report.beyond.end()) return std::nullopt;
    return beyond->second;
  };
  std::uint64_t hashed = 0;
  for (std::int64_t k = 0; k < listed; ++k) hashed += lengthOf(k).value_or(0);
  // With recovery pieces, every byte is checked against them too: damage at a piece's
  // own length shows without a list, and their headers know the set's last piece. One bar
  // counts that check and the list's hashes, where there is either.
  std::optional<RecoveryScan> scan = RecoveryScan::Find(set_, context_.stop);
  if (scan && !scan->Described()) scan.reset();
  std::optional<ProgressMeter> bar;
  if (report.listed || scan)
    bar.emplace(notices(), (scan ? scan->CheckBytes(true) : 0) + hashed,
                context_.options.progressInterval);
  const std::optional<RecoveryCheck> recovery =
      scan ? CheckRecovery(std::move(*scan), *bar) : std::nullopt;
  const std::int64_t last = std::max(
      {report.highest, listed - 1, recovery ? recovery->scan.Layout().DataPieces() - 1 : -1});

  // Every listed piece there, hashed side by side; the hasher opens as many files at a
  // time as it has room for, whatever the number of pieces.
  std::vector<Sha256::Digest> digests;
  if (report.listed) {
    ProgressMeter& meter = *bar;
    const bool fromDevice = true;  // the pieces are read from their medium, not just written
    PieceHasher hasher(policy_.Threads(static_cast<std::uint64_t>(listed)), meter, context_.stop,
                       fromDevice);
    for (std::int64_t k = 0; k < listed; ++k) {
      const auto length = lengthOf(k);
      if (!length) continue;
      const std::string name = set_.PieceName(k);
      // A FIFO put in the piece's place since the look is not waited on: its read fails.
      const int fd = Syscalls::Open(name.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd < 0) throw IoError(errno, name);
      hasher.Add(k, fd, 0, *length, true);
      meter.ReportIfDue();
    }
    digests = hasher.Finish();
  }
  if (bar) bar->ReportFinal();

  // Each piece's status: its length against piece 0's, as a split leaves them, then its
  // bytes.
  const std::uint64_t first = lengthOf(0).value_or(0);
  std::optional<std::string> damaged;
  for (std::int64_t k = 0; k <= last; ++k) {
    const auto length = lengthOf(k);
    Status status = report.listed ? Status::Verified : Status::Fine;
    if (!length) {
      status = Status::Missing;
    } else if (report.listed && k >= listed) {
      status = Status::Unlisted;
    } else if (const SetShape::Kind kind = SetShape::Judge(k, k == last, *length, first);
               kind != SetShape::Kind::Whole) {
      status = kind == SetShape::Kind::Truncated ? Status::Truncated : Status::Overgrown;
    } else if (report.listed && digests[static_cast<std::size_t>(k)] !=
                                    report.digests[static_cast<std::size_t>(k)]) {
      status = Status::Damaged;
    }
    if (recovery && status != Status::Missing && recovery->DataDamaged(k)) status = Status::Damaged;
    const std::string name = PathRules::FileName(set_.PieceName(k));
    if (status == Status::Damaged && !damaged) damaged = name;
    request_.onPiece({k, name, length.value_or(0), status});
  }

  if (recovery) {
    // The recovery pieces, after the data pieces, numbered on from them.
    const RecoveryLayout& layout = recovery->scan.Layout();
    std::optional<std::string> bad;
    for (std::int64_t q = 0; q < layout.Files(); ++q) {
      const std::string name = PathRules::FileName(set_.RecoveryName(q));
      const RecoveryScan::Found* found = recovery->Found(q);
      Status status = Status::Fine;
      if (found == nullptr) {
        status = Status::Missing;
      } else if (const std::uint64_t own =
                     layout.FileLength(q, recovery->scan.Description().Length());
                 found->length != own) {
        status = found->length < own ? Status::Truncated : Status::Overgrown;
      } else if (recovery->FileDamaged(q)) {
        status = Status::Damaged;
      }
      if (status != Status::Fine && !bad) bad = name;
      request_.onPiece({last + 1 + q, name, found ? found->length : 0, status});
    }
    if (!recovery->verdict.whole) {
      // What is wrong first, then whether a repair can mend it.
      std::string message;
      if (report.verdict == SetCheck::Verdict::ListUnusable ||
          report.verdict == SetCheck::Verdict::Unlisted) {
        message = SetCheck::Message(report, set_);
      } else if (!recovery->damage.pieces.empty()) {
        const DamageMap::Piece& piece = recovery->damage.pieces.front();
        const std::string name = PathRules::FileName(set_.PieceName(piece.number));
        const std::uint64_t own = layout.LengthOf(piece.number);
        message = piece.missing        ? texts::PieceMissing(name)
                  : piece.length < own ? texts::PieceTruncated(name)
                  : piece.length > own ? texts::PieceOvergrown(name)
                                       : texts::PieceDamaged(name);
      } else {
        message = texts::PieceDamaged(bad.value_or(PathRules::FileName(set_.RecoveryName(0))));
      }
      std::vector<std::string> names;
      for (const std::int64_t k : recovery->verdict.beyondRepair)
        names.push_back(PathRules::FileName(set_.PieceName(k)));
      request_.onDamaged(recovery->verdict.rebuildable);
      message += '\n';
      message += recovery->verdict.rebuildable
                     ? texts::CanRepair(PathRules::FileName(request_.piece))
                     : texts::RecoveryShort(texts::NameList(names));
      notices().Message(message);
      return refused;
    }
  }

  // The verdict: the first problem the set's check found, else a damaged piece.
  if (report.verdict == SetCheck::Verdict::LastMayBeMissing) {
    notices().Message(texts::MayBeMissing(PathRules::FileName(set_.PieceName(report.piece))));
    return refused;
  }
  if (report.verdict != SetCheck::Verdict::Whole) {
    notices().Message(SetCheck::Message(report, set_));
    return refused;
  }
  if (damaged) {
    notices().Message(texts::PieceDamaged(*damaged));
    return refused;
  }
  notices().Message(report.listed ? Tr(texts::kSetVerified) : Tr(texts::kSetWhole));
  return Outcome::Of(Outcome::Kind::Done);
}

std::optional<VerifyOperation::RecoveryCheck> VerifyOperation::CheckRecovery(
    RecoveryScan scan, ProgressMeter& meter) const {
  RecoveryScan::Options options;
  options.threads = policy_.Threads();
  options.parity = true;
  DamageMap damage = scan.Check(options, meter, context_.stop);
  // Recovery pieces that vouch for none of the bytes there are an older split's of the
  // name: they say nothing of this set.
  if (damage.OfAnotherSplit()) return std::nullopt;
  DamageMap::Verdict verdict = damage.Assess();
  return RecoveryCheck{std::move(scan), std::move(damage), std::move(verdict)};
}

bool VerifyOperation::RecoveryCheck::DataDamaged(std::int64_t k) const {
  return std::any_of(damage.pieces.begin(), damage.pieces.end(),
                     [k](const DamageMap::Piece& piece) { return piece.number == k; });
}

bool VerifyOperation::RecoveryCheck::FileDamaged(std::int64_t q) const {
  const std::vector<std::int64_t> rewrite = damage.FilesToRewrite();
  return std::binary_search(rewrite.begin(), rewrite.end(), q);
}

const RecoveryScan::Found* VerifyOperation::RecoveryCheck::Found(std::int64_t q) const {
  for (const RecoveryScan::Found& found : scan.Files())
    if (found.number == q) return &found;
  return nullptr;
}

}  // namespace tesmarin
