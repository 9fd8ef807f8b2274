#include "engine/operations/VerifyOperation.h"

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
  const bool inMemory = request_.fromMedium && !DropFromMemory();
  // One look at each piece: its length, or that it is not there.
  Look look{SetCheck::Inspect(set_, context_.stop, true)};
  const SetCheck::Report& report = look.report;
  if (report.verdict == SetCheck::Verdict::ListUnusable) {
    Say(SetCheck::Message(report, set_));
    return refused;
  }
  look.listed = static_cast<std::int64_t>(report.digests.size());
  std::uint64_t hashed = 0;
  for (std::int64_t k = 0; k < look.listed; ++k) hashed += look.LengthOf(k).value_or(0);
  // With recovery pieces, every byte is checked against them too: damage at a piece's
  // own length shows without a list, and their headers know the set's last piece. One bar
  // counts that check and the list's hashes, where there is either.
  std::optional<RecoveryPieces> pieces = RecoveryPieces::Find(set_, context_.stop);
  if (pieces) ReportIgnored(*pieces);
  const bool described = pieces && pieces->Described();
  std::optional<ProgressMeter> bar;
  if (report.listed || described)
    bar.emplace(notices(), (described ? pieces->CheckBytes(true) : 0) + hashed,
                context_.options.progressInterval);
  std::optional<RecoveryCheck> recovery;
  if (pieces) recovery = CheckRecovery(std::move(*pieces), bar ? &*bar : nullptr, report);
  const bool borne = recovery && recovery->verdict.Borne();
  const std::int64_t last = std::max(
      {report.highest, look.listed - 1, borne ? recovery->pieces.Layout().DataPieces() - 1 : -1});
  const std::vector<bool> matches =
      report.listed ? HashListed(look, *bar)
                    : std::vector<bool>(static_cast<std::size_t>(look.listed), false);
  if (bar) bar->ReportFinal();

  const std::optional<std::string> damaged =
      SayPieces(look, matches, borne ? &*recovery : nullptr, last);
  const std::vector<std::string> strangers =
      recovery ? SayRecoveryPieces(*recovery, borne, last + 1) : std::vector<std::string>();
  const std::string strangersLine =
      strangers.empty() ? std::string()
                        : "\n" + texts::RecoveryNotOfSet(texts::NameList(strangers));
  if (borne) {
    if (const auto said = RecoveryVerdict(*recovery, report, strangersLine)) {
      Say(said->first, said->second);
      return refused;
    }
  }
  // Recovery pieces beside a set whose own are whole (or that has none): a repair cannot
  // tell whose they are, nor take them away.
  if (!strangers.empty()) request_.onDamaged(false);

  return Conclude(report, damaged, strangersLine, borne, inMemory);
}

Outcome VerifyOperation::Conclude(const SetCheck::Report& report,
                                  const std::optional<std::string>& damaged,
                                  const std::string& strangersLine, bool borne, bool inMemory) {
  // The verdict: the first problem the set's check found, else a damaged piece; and
  // recovery pieces beside it that vouch for none of it, after that.
  std::string message;
  if (report.verdict == SetCheck::Verdict::LastMayBeMissing) {
    message = texts::MayBeMissing(PathRules::FileName(set_.PieceName(report.piece)));
  } else if (report.verdict != SetCheck::Verdict::Whole) {
    message = SetCheck::Message(report, set_);
  } else if (damaged) {
    message = texts::PieceDamaged(*damaged);
  } else if (strangersLine.empty()) {
    const std::string said = report.listed ? Tr(texts::kSetVerified) : Tr(texts::kSetWhole);
    if (!request_.fromMedium) {
      Say(said);
    } else {
      Say(said, "\n" + (inMemory ? texts::ReadBackInMemory(PathRules::FolderOrDot(set_.Folder()))
                        : report.listed || borne
                            ? std::string(Tr(texts::kReadBackDone))
                            : std::string(Tr(texts::kReadBackNothingToCompare))));
    }
    return Outcome::Of(Outcome::Kind::Done);
  } else {
    message = report.listed ? Tr(texts::kSetVerified) : Tr(texts::kSetWhole);
  }
  Say(message, strangersLine);
  return Outcome::Of(Outcome::Kind::Refused);
}

bool VerifyOperation::DropFromMemory() {
  // From the medium: every file of the set is read from it, none from memory, where the
  // system lets its pages go.
  bool dropped = true;
  const std::string folder = PathRules::FolderOrDot(set_.Folder());
  const std::string list = PathRules::FileName(set_.ChecksumName());
  FileQueries::ForEachEntry(folder, [&](const std::string& name) {
    if (!set_.NumberOf(name) && !set_.RecoveryNumberOf(name) && name != list) return;
    if (ReadBack::Drop(PathRules::Within(folder, name)) == ReadBack::Reach::Memory)
      dropped = false;
  });
  return dropped;
}

void VerifyOperation::Say(const std::string& verdict, const std::string& more) {
  request_.onVerdict(verdict);
  notices().Message(verdict + more);
}

std::optional<std::uint64_t> VerifyOperation::Look::LengthOf(std::int64_t k) const {
  if (k < report.count) return report.lengths[static_cast<std::size_t>(k)];
  const auto beyond = report.beyond.find(k);
  if (beyond == report.beyond.end()) return std::nullopt;
  return beyond->second;
}

std::vector<bool> VerifyOperation::HashListed(const Look& look, ProgressMeter& meter) const {
  // The hasher opens as many files at a time as it has room for, whatever the number of
  // pieces, and keeps no digest.
  std::vector<bool> matches(static_cast<std::size_t>(look.listed), false);
  const bool fromDevice = true;  // the pieces are read from their medium, not just written
  PieceHasher hasher(
      policy_.Threads(static_cast<std::uint64_t>(look.listed)), meter, context_.stop,
      [&](std::int64_t k, const Sha256::Digest& digest) {
        matches[static_cast<std::size_t>(k)] =
            digest == look.report.digests[static_cast<std::size_t>(k)];
      },
      fromDevice);
  for (std::int64_t k = 0; k < look.listed; ++k) {
    const auto length = look.LengthOf(k);
    if (!length) continue;
    const std::string name = set_.PieceName(k);
    // A FIFO put in the piece's place since the look is not waited on: its read fails.
    UniqueFd fd(Syscalls::Open(name.c_str(), OpenMode::Read | OpenMode::NonBlocking));
    if (!fd.Valid()) throw IoError(errno, name);
    hasher.Add(k, std::move(fd), 0, *length);
    meter.ReportIfDue();
  }
  hasher.Finish();
  return matches;
}

std::optional<std::string> VerifyOperation::SayPieces(const Look& look,
                                                      const std::vector<bool>& matches,
                                                      const RecoveryCheck* borne,
                                                      std::int64_t last) {
  // Each piece's status: its length against piece 0's, as a split leaves them, then its
  // bytes. A piece that matches the list is intact, whatever a recovery piece says.
  const SetCheck::Report& report = look.report;
  const std::uint64_t first = look.LengthOf(0).value_or(0);
  std::optional<std::string> damaged;
  for (std::int64_t k = 0; k <= last; ++k) {
    const auto length = look.LengthOf(k);
    Status status = report.listed ? Status::Verified : Status::Fine;
    if (!length) {
      status = Status::Missing;
    } else if (report.listed && k >= look.listed) {
      status = Status::Unlisted;
    } else if (const SetShape::Kind kind = SetShape::Judge(k, k == last, *length, first);
               kind != SetShape::Kind::Whole) {
      status = kind == SetShape::Kind::Truncated ? Status::Truncated : Status::Overgrown;
    } else if (report.listed && !matches[static_cast<std::size_t>(k)]) {
      status = Status::Damaged;
    }
    if (borne &&
        (status == Status::Fine || status == Status::Truncated || status == Status::Overgrown) &&
        borne->DataDamaged(k))
      status = Status::Damaged;
    const std::string name = PathRules::FileName(set_.PieceName(k));
    if (status == Status::Damaged && !damaged) damaged = name;
    request_.onPiece({k, name, length.value_or(0), status});
  }
  return damaged;
}

std::vector<std::string> VerifyOperation::SayRecoveryPieces(const RecoveryCheck& recovery,
                                                            bool borne, std::int64_t line) {
  // Those there that are not the set's as it was split: a missing one is said in its own
  // line and by the verdict.
  std::vector<std::string> strangers;
  const auto say = [&](std::int64_t q, const RecoveryScan::Found* found, Status status) {
    const std::string name = PathRules::FileName(set_.RecoveryName(q));
    if (status != Status::Fine && status != Status::Missing) strangers.push_back(name);
    request_.onPiece({line++, name, found ? found->length : 0, status});
  };
  const RecoveryLayout* layout = borne ? &recovery.pieces.Layout() : nullptr;
  const std::int64_t files = layout ? layout->Files() : 0;
  for (std::int64_t q = 0; q < files; ++q) {
    const RecoveryScan::Found* found = recovery.Found(q);
    Status status = Status::Fine;
    if (found == nullptr) {
      status = Status::Missing;
    } else if (found->standing != RecoveryScan::Standing::OfSet) {
      status = StatusOf(found->standing);
    } else if (const std::uint64_t own =
                   layout->FileLength(q, recovery.pieces.Description().Length());
               found->length != own) {
      status = found->length < own ? Status::Truncated : Status::Overgrown;
    } else if (recovery.FileDamaged(q)) {
      status = Status::Damaged;
    }
    say(q, found, status);
  }
  // Beyond the set's own: left by an earlier split, or put there.
  for (const RecoveryScan::Found& found : recovery.pieces.Files())
    if (found.number >= files) say(found.number, &found, StatusOf(found.standing));
  return strangers;
}

std::optional<std::pair<std::string, std::string>> VerifyOperation::RecoveryVerdict(
    const RecoveryCheck& recovery,
                                                            const SetCheck::Report& report,
                                                            const std::string& strangersLine) {
  const RecoveryLayout& layout = recovery.pieces.Layout();
  const DamageMap& damage = *recovery.verdict.damage;
  const DamageMap::Verdict& verdict = recovery.verdict.assessment;
  const bool ambiguous = recovery.verdict.finding == RecoveryPieces::Finding::Ambiguous;
  if (verdict.whole && !ambiguous) return std::nullopt;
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
    request_.onDamaged(false);
    return std::pair(message,
                     "\n" + texts::RecoveryAmbiguous(RecoveryList(set_, recovery.verdict.rivals)));
  }
  request_.onDamaged(verdict.rebuildable);
  return std::pair(message,
                   strangersLine + "\n" +
                       (verdict.rebuildable
                            ? texts::CanRepair(PathRules::FileName(request_.piece))
                            : texts::RecoveryShort(PieceList(set_, verdict.beyondRepair))));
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
    RecoveryPieces pieces, ProgressMeter* meter, const SetCheck::Report& report) const {
  RecoveryCheck check{std::move(pieces), {}};
  if (!check.pieces.Described()) return check;
  RecoveryScan::Options options;
  options.threads = policy_.Threads();
  options.parity = true;
  if (report.listed) options.intact = ListedIntact(set_, report.digests);
  // Another split's recovery pieces say nothing of this set, and are listed as such.
  check.verdict = check.pieces.Check(options, *meter, context_.stop);
  return check;
}

bool VerifyOperation::RecoveryCheck::DataDamaged(std::int64_t k) const {
  return std::binary_search(verdict.pieces.begin(), verdict.pieces.end(), k);
}

bool VerifyOperation::RecoveryCheck::FileDamaged(std::int64_t q) const {
  return std::binary_search(verdict.files.begin(), verdict.files.end(), q);
}

const RecoveryScan::Found* VerifyOperation::RecoveryCheck::Found(std::int64_t q) const {
  const std::vector<RecoveryScan::Found>& files = pieces.Files();
  const auto found = std::lower_bound(
      files.begin(), files.end(), q,
      [](const RecoveryScan::Found& f, std::int64_t number) { return f.number < number; });
  return found != files.end() && found->number == q ? &*found : nullptr;
}

}  // namespace tesmarin
