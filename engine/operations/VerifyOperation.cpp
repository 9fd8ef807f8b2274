#include "engine/operations/VerifyOperation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/copy/PieceHasher.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/set/SetCheck.h"
#include "engine/sys/FileQueries.h"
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
  if (SetUnavailable(set_, lock_, false)) return refused;
  const SetCheck::Report report = SetCheck::Inspect(set_);
  if (report.verdict == SetCheck::Verdict::ListUnusable) {
    notices().Message(SetCheck::Message(report, set_));
    return refused;
  }

  // Every piece there, hashed side by side when the list can tell whether it is right.
  const std::int64_t listed = static_cast<std::int64_t>(report.digests.size());
  const std::int64_t last = std::max(report.highest, listed - 1);
  std::vector<std::uint64_t> lengths(static_cast<std::size_t>(last + 1));
  std::vector<bool> present(lengths.size());
  std::uint64_t total = 0;
  for (std::int64_t k = 0; k <= last; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const auto st = FileQueries::Stat(set_.PieceName(k));
    present[i] = st && S_ISREG(st->st_mode);
    lengths[i] = present[i] ? static_cast<std::uint64_t>(st->st_size) : 0;
    total += lengths[i];
  }
  ProgressMeter meter(notices(), report.listed ? total : 0, context_.options.progressInterval);
  std::vector<Sha256::Digest> digests;
  if (report.listed) {
    PieceHasher hasher(context_.options.hashThreads(), meter, context_.stop);
    for (std::int64_t k = 0; k <= last && k < listed; ++k) {
      if (!present[static_cast<std::size_t>(k)]) continue;
      const std::string name = set_.PieceName(k);
      const int fd = Syscalls::Open(name.c_str(), O_RDONLY);
      if (fd < 0) throw IoError(errno, name);
      hasher.Add(k, fd, 0, lengths[static_cast<std::size_t>(k)], true);
    }
    digests = hasher.Finish();
    meter.ReportFinal();
  }

  // Each piece's status: its length against piece 0's, as a split leaves them (every one
  // but the last exactly as long, the last shorter), then its bytes.
  const std::uint64_t first = lengths.empty() ? 0 : lengths[0];
  std::optional<std::string> damaged;
  for (std::int64_t k = 0; k <= last; ++k) {
    const auto i = static_cast<std::size_t>(k);
    Status status = report.listed ? Status::Verified : Status::Fine;
    if (!present[i]) {
      status = Status::Missing;
    } else if (report.listed && k >= listed) {
      status = Status::Unlisted;
    } else if (k > 0 && k < last && lengths[i] < first) {
      status = Status::Truncated;
    } else if (k > 0 && lengths[i] > first) {
      status = Status::Overgrown;
    } else if (k == 0 && first == 0 && last > 0) {
      status = Status::Truncated;
    } else if (report.listed && digests[i] != report.digests[i]) {
      status = Status::Damaged;
    }
    const std::string name = PathRules::FileName(set_.PieceName(k));
    if (status == Status::Damaged && !damaged) damaged = name;
    request_.onPiece({k, name, lengths[i], status});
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
  notices().Message(report.listed ? texts::kSetVerified : texts::kSetWhole);
  return Outcome::Of(Outcome::Kind::Done);
}

}  // namespace tesmarin
