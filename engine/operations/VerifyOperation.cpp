#include "engine/operations/VerifyOperation.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <vector>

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
  if (FileNotFound(request_.piece)) return refused;
  if (!PieceNames::IsPiece(request_.piece)) {
    notices().Message(texts::NotAPiece(PathRules::FileName(request_.piece)));
    return refused;
  }
  set_ = PieceSet::OfPiece(request_.piece);
  door_.emplace(set_.Folder(), set_.Key(), SetDoor::Access::Read);
  if (!Enter(*door_)) return refused;
  // One look at each piece: its length, or that it is not there.
  const SetCheck::Report report = SetCheck::Inspect(set_, context_.stop, true);
  if (report.verdict == SetCheck::Verdict::ListUnusable) {
    notices().Message(SetCheck::Message(report, set_));
    return refused;
  }
  const std::int64_t listed = static_cast<std::int64_t>(report.digests.size());
  const std::int64_t last = std::max(report.highest, listed - 1);
  const auto lengthOf = [&report](std::int64_t k) -> std::optional<std::uint64_t> {
    if (k < report.count) return report.lengths[static_cast<std::size_t>(k)];
    const auto beyond = report.beyond.find(k);
    if (beyond == report.beyond.end()) return std::nullopt;
    return beyond->second;
  };

  // Every listed piece there, hashed side by side; the hasher opens as many files at a
  // time as it has room for, whatever the number of pieces.
  std::vector<Sha256::Digest> digests;
  if (report.listed) {
    std::uint64_t total = 0;
    for (std::int64_t k = 0; k < listed; ++k) total += lengthOf(k).value_or(0);
    ProgressMeter meter(notices(), total, context_.options.progressInterval);
    PieceHasher hasher(context_.options.hashThreads(), meter, context_.stop);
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
    meter.ReportFinal();
  }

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
    const std::string name = PathRules::FileName(set_.PieceName(k));
    if (status == Status::Damaged && !damaged) damaged = name;
    request_.onPiece({k, name, length.value_or(0), status});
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

}  // namespace tesmarin
