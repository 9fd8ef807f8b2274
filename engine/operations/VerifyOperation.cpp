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
#include "engine/api/Tr.h"
#include "engine/copy/PieceHasher.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/set/SetCheck.h"
#include "engine/set/SetShape.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"
#include "engine/sys/ReadBack.h"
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
  // From the medium: every file of the set is read from it, none from memory, where the
  // system lets its pages go.
  bool inMemory = false;
  if (request_.fromMedium) {
    const std::string folder = PathRules::FolderOrDot(set_.Folder());
    const std::string list = PathRules::FileName(set_.ChecksumName());
    FileQueries::ForEachEntry(folder, [&](const std::string& name) {
      if (!set_.NumberOf(name) && !set_.RecoveryNumberOf(name) && name != list) return;
      if (ReadBack::Drop(PathRules::Within(folder, name)) == ReadBack::Reach::Memory)
        inMemory = true;
    });
  }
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
  if (scan) ReportIgnored(*scan, set_);
  const bool described = scan && scan->Described();
  std::optional<ProgressMeter> bar;
  if (report.listed || described)
    bar.emplace(notices(), (described ? scan->CheckBytes(true) : 0) + hashed,
                context_.options.progressInterval);
  std::optional<RecoveryCheck> recovery;
  if (scan) recovery = CheckRecovery(std::move(*scan), bar ? &*bar : nullptr, report);
  const bool borne = recovery && recovery->evidence.damage.has_value();
  const std::int64_t last =
      std::max({report.highest, listed - 1, borne ? recovery->scan.Layout().DataPieces() - 1 : -1});

  // Every listed piece there, hashed side by side; the hasher opens as many files at a
  // time as it has room for, whatever the number of pieces, and keeps no digest.
  std::vector<bool> matches(static_cast<std::size_t>(std::max<std::int64_t>(listed, 0)), false);
  if (report.listed) {
    ProgressMeter& meter = *bar;
    const bool fromDevice = true;  // the pieces are read from their medium, not just written
    PieceHasher hasher(
        policy_.Threads(static_cast<std::uint64_t>(listed)), meter, context_.stop,
        [&](std::int64_t k, const Sha256::Digest& digest) {
          matches[static_cast<std::size_t>(k)] =
              digest == report.digests[static_cast<std::size_t>(k)];
        },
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
    hasher.Finish();
  }
  if (bar) bar->ReportFinal();

  // Each piece's status: its length against piece 0's, as a split leaves them, then its
  // bytes. A piece that matches the list is intact, whatever a recovery piece says.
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
    } else if (report.listed && !matches[static_cast<std::size_t>(k)]) {
      status = Status::Damaged;
    }
    if (borne &&
        (status == Status::Fine || status == Status::Truncated || status == Status::Overgrown) &&
        recovery->DataDamaged(k))
      status = Status::Damaged;
    const std::string name = PathRules::FileName(set_.PieceName(k));
    if (status == Status::Damaged && !damaged) damaged = name;
    request_.onPiece({k, name, length.value_or(0), status});
  }

  // The recovery pieces, after the data pieces, numbered on from them: every one there,
  // with what is wrong with it.
  // Recovery pieces there that are not the set's as it was split (a missing one is said
  // in its own line and by the verdict).
  std::vector<std::string> strangers;
  if (recovery) {
    std::int64_t line = last + 1;
    const auto say = [&](std::int64_t q, const RecoveryScan::Found* found, Status status) {
      const std::string name = PathRules::FileName(set_.RecoveryName(q));
      if (status != Status::Fine && status != Status::Missing) strangers.push_back(name);
      request_.onPiece({line++, name, found ? found->length : 0, status});
    };
    const std::int64_t files = borne ? recovery->scan.Layout().Files() : 0;
    for (std::int64_t q = 0; q < files; ++q) {
      const RecoveryScan::Found* found = recovery->Found(q);
      Status status = Status::Fine;
      if (found == nullptr) {
        status = Status::Missing;
      } else if (found->standing != RecoveryScan::Standing::OfSet) {
        status = StatusOf(found->standing);
      } else if (const std::uint64_t own =
                     recovery->scan.Layout().FileLength(q, recovery->scan.Description().Length());
                 found->length != own) {
        status = found->length < own ? Status::Truncated : Status::Overgrown;
      } else if (recovery->FileDamaged(q)) {
        status = Status::Damaged;
      }
      say(q, found, status);
    }
    // Beyond the set's own: left by an earlier split, or put there.
    for (const RecoveryScan::Found& found : recovery->scan.Files())
      if (found.number >= files) say(found.number, &found, StatusOf(found.standing));
  }
  const std::string strangersLine =
      strangers.empty() ? std::string()
                        : "\n" + texts::RecoveryNotOfSet(texts::NameList(strangers));

  if (borne) {
    const RecoveryLayout& layout = recovery->scan.Layout();
    const DamageMap& damage = *recovery->evidence.damage;
    const DamageMap::Verdict verdict = damage.Assess();
    const bool ambiguous = recovery->evidence.verdict == RecoveryScan::Evidence::Verdict::Ambiguous;
    if (!verdict.whole || ambiguous) {
      // What is wrong with the data first, then with the recovery pieces, then whether a
      // repair can mend it.
      std::string message;
      if (report.verdict == SetCheck::Verdict::ListUnusable ||
          report.verdict == SetCheck::Verdict::Unlisted) {
        message = SetCheck::Message(report, set_);
      } else if (!damage.pieces.empty()) {
        const DamageMap::Piece& piece = damage.pieces.front();
        const std::string name = PathRules::FileName(set_.PieceName(piece.number));
        const std::uint64_t own = layout.LengthOf(piece.number);
        message = piece.missing        ? texts::PieceMissing(name)
                  : piece.length < own ? texts::PieceTruncated(name)
                  : piece.length > own ? texts::PieceOvergrown(name)
                                       : texts::PieceDamaged(name);
      } else {
        message = report.listed ? Tr(texts::kSetVerified) : Tr(texts::kSetWhole);
      }
      if (ambiguous) {
        message += "\n" + texts::RecoveryAmbiguous(RecoveryList(set_, recovery->evidence.rivals));
        request_.onDamaged(false);
        notices().Message(message);
        return refused;
      }
      message += strangersLine;
      std::vector<std::string> names;
      for (const std::int64_t k : verdict.beyondRepair)
        names.push_back(PathRules::FileName(set_.PieceName(k)));
      request_.onDamaged(verdict.rebuildable);
      message += '\n';
      message += verdict.rebuildable ? texts::CanRepair(PathRules::FileName(request_.piece))
                                     : texts::RecoveryShort(texts::NameList(names));
      notices().Message(message);
      return refused;
    }
  }
  // Recovery pieces beside a set whose own are whole (or that has none): a repair cannot
  // tell whose they are, nor take them away.
  if (!strangers.empty()) request_.onDamaged(false);

  // The verdict: the first problem the set's check found, else a damaged piece; and
  // recovery pieces beside it that vouch for none of it, after that.
  std::string message;
  if (report.verdict == SetCheck::Verdict::LastMayBeMissing) {
    message = texts::MayBeMissing(PathRules::FileName(set_.PieceName(report.piece)));
  } else if (report.verdict != SetCheck::Verdict::Whole) {
    message = SetCheck::Message(report, set_);
  } else if (damaged) {
    message = texts::PieceDamaged(*damaged);
  } else if (strangers.empty()) {
    std::string said = report.listed ? Tr(texts::kSetVerified) : Tr(texts::kSetWhole);
    if (request_.fromMedium)
      said += "\n" + (inMemory ? texts::ReadBackInMemory(PathRules::FolderOrDot(set_.Folder()))
                     : report.listed || borne ? std::string(Tr(texts::kReadBackDone))
                                                 : std::string(Tr(texts::kReadBackNothingToCompare)));
    notices().Message(said);
    return Outcome::Of(Outcome::Kind::Done);
  } else {
    message = report.listed ? Tr(texts::kSetVerified) : Tr(texts::kSetWhole);
  }
  notices().Message(message + strangersLine);
  return refused;
}

VerifyRequest::Status VerifyOperation::StatusOf(RecoveryScan::Standing standing) {
  using Standing = RecoveryScan::Standing;
  switch (standing) {
    case Standing::OfSet:
      return Status::Fine;
    case Standing::Damaged:
      return Status::Damaged;
    case Standing::NewerVersion:
      return Status::NewerVersion;
    case Standing::OtherSplit:
      return Status::OtherSplit;
    case Standing::Swapped:
      return Status::Swapped;
    case Standing::NotRegular:
      return Status::NotRegular;
    case Standing::OthersFile:
      return Status::OthersFile;
  }
  return Status::Damaged;
}

VerifyOperation::RecoveryCheck VerifyOperation::CheckRecovery(
    RecoveryScan scan, ProgressMeter* meter, const SetCheck::Report& report) const {
  RecoveryCheck check{std::move(scan), {}};
  if (!check.scan.Described()) return check;
  RecoveryScan::Options options;
  options.threads = policy_.Threads();
  options.parity = true;
  if (report.listed) options.intact = ListedIntact(set_, report.digests);
  // Recovery pieces that vouch for none of the bytes there are an older split's of the
  // name, or another's: they say nothing of this set, and are listed as such.
  check.evidence = check.scan.Choose(options, *meter, context_.stop);
  return check;
}

bool VerifyOperation::RecoveryCheck::DataDamaged(std::int64_t k) const {
  const auto& pieces = evidence.damage->pieces;
  return std::any_of(pieces.begin(), pieces.end(),
                     [k](const DamageMap::Piece& piece) { return piece.number == k; });
}

bool VerifyOperation::RecoveryCheck::FileDamaged(std::int64_t q) const {
  const std::vector<std::int64_t> rewrite = evidence.damage->FilesToRewrite();
  return std::binary_search(rewrite.begin(), rewrite.end(), q);
}

const RecoveryScan::Found* VerifyOperation::RecoveryCheck::Found(std::int64_t q) const {
  for (const RecoveryScan::Found& found : scan.Files())
    if (found.number == q) return &found;
  return nullptr;
}

}  // namespace tesmarin
