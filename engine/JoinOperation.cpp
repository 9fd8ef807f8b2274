#include "JoinOperation.h"

#include <cerrno>

#include "EngineError.h"
#include "FileQueries.h"
#include "IoError.h"
#include "PathRules.h"
#include "ProgressMeter.h"
#include "RangeCopier.h"
#include "Replaceable.h"
#include "Texts.h"
#include "WorkingNames.h"

namespace tesmarin {

JoinOperation::JoinOperation(const RunContext& context, JoinRequest request)
    : Operation(context), request_(std::move(request)) {}

bool JoinOperation::SetUnavailable(bool alsoWritten) {
  const std::string folder = set_.Folder();
  if (!setLock_.TryAcquire(folder, set_.Key(),
                           alsoWritten ? SetLock::Mode::Exclusive : SetLock::Mode::Shared)) {
    notices().Message(texts::Busy(set_.Key()));
    return true;
  }
  if (!RenameTransaction::Interrupted(folder, set_.Key())) return false;
  // A split of this set was cut short while it put its pieces in place: finish it first,
  // so that the set is wholly the new one, never a mix.
  if (!setLock_.TryUpgrade()) {
    notices().Message(texts::Busy(set_.Key()));
    return true;
  }
  try {
    RenameTransaction::Recover(folder, set_.Key());
  } catch (const EngineError&) {
    notices().Message(texts::kSetInterrupted);
    return true;
  }
  return false;
}

std::int64_t JoinOperation::HighestPresent() const {
  std::int64_t highest = -1;
  set_.ForEachPresent([&](std::int64_t k) {
    if (k > highest && FileQueries::Exists(set_.PieceName(k))) highest = k;
  });
  return highest;
}

bool JoinOperation::SharesTheSetsKey(const std::string& target) const {
  const auto targetFolder = FileQueries::Stat(PathRules::FolderOrDot(PathRules::Directory(target)));
  const auto setFolder = FileQueries::Stat(PathRules::FolderOrDot(set_.Folder()));
  return targetFolder && setFolder && FileQueries::SameFile(*targetFolder, *setFolder) &&
         WorkingNames::KeyOf(PathRules::FileName(target)) == set_.Key();
}

bool JoinOperation::OutputIsAPiece(const std::string& target, std::int64_t count) {
  // Named as a piece or the checksum file of this set (the source's own name is fine).
  bool clash = SharesTheSetsKey(target) && PathRules::FileName(target) != set_.Key();
  if (const auto out = FileQueries::Stat(target)) {
    if (const auto chosen = FileQueries::Stat(request_.piece))
      clash = clash || FileQueries::SameFile(*out, *chosen);
    for (std::int64_t k = 0; k < count && !clash; ++k) {
      const auto st = FileQueries::Stat(set_.PieceName(k));
      clash = st && FileQueries::SameFile(*out, *st);
    }
  }
  if (clash) notices().Message(texts::kNameOutput);
  return clash;
}

Outcome JoinOperation::Run() {
  const Outcome refused = Outcome::Of(Outcome::Kind::Refused);
  ThrowIfCancelled();
  if (FileNotFound(request_.piece)) return refused;
  if (request_.output.empty()) {
    notices().Message(texts::kNameOutput);
    return refused;
  }
  // The set is read from piece 0, whichever piece was chosen, and must be whole: a set
  // that lacks piece 0, or has a gap, would join into a file that is not the source.
  set_ = PieceSet::OfPiece(request_.piece);
  // Writing through a link writes the file it names, as creating over the link would,
  // also when that file does not exist yet.
  const std::string target = FileQueries::FollowLinks(request_.output);
  // An output under the source's own name beside the pieces goes by the set's key: the
  // set's lock, taken for writing, covers both.
  const bool sharedKey = SharesTheSetsKey(target);
  if (SetUnavailable(sharedKey)) return refused;
  const std::int64_t count = set_.RunFromZero();
  if (count == 0 || HighestPresent() >= count) {
    notices().Message(texts::kFileNotFound);
    return refused;
  }
  if (OutputIsAPiece(target, count)) return refused;
  const auto old = Replaceable::Check(target);
  const std::string targetFolder = PathRules::Directory(target);
  const std::string targetKey = WorkingNames::KeyOf(PathRules::FileName(target));
  if (!sharedKey && !outputLock_.TryAcquire(targetFolder, targetKey, SetLock::Mode::Exclusive)) {
    notices().Message(texts::Busy(PathRules::FileName(target)));
    return refused;
  }
  RenameTransaction::Recover(targetFolder, targetKey);

  std::uint64_t total = 0;
  for (std::int64_t k = 0; k < count; ++k) total += FileQueries::Length(set_.PieceName(k));
  ProgressMeter meter(notices(), total, context_.options.progressInterval);
  transaction_.emplace(CommitPlan::Single(target));

  FileSlot& whole = state_.WholeFile;
  FileSlot& current = state_.PieceFile;
  transaction_->Started(0);
  whole.Bind(transaction_->TempName(0));
  current.Bind(request_.piece);
  state_.PieceNo = 0;
  whole.Create(old ? &*old : nullptr);
  current.OpenExisting();

  RangeCopier copier(state_, context_.options, context_.stop, meter, true);
  while (OpenNextPiece()) {
    meter.AtPiece(state_.PieceNo - 1);
    const std::uint64_t length = current.Length();
    copier.Copy(current, whole, length);
    if (current.Length() != length) current.Fail(EIO);  // the piece grew while we read it
  }
  // The set changed while we read it: a piece vanished, or one appeared after the end.
  if (state_.PieceNo < count) throw IoError(ENOENT, set_.PieceName(state_.PieceNo));
  if (state_.PieceNo > count) throw IoError(EIO, set_.PieceName(count));
  meter.ReportFinal();
  copier.CheckCancel();
  whole.DataSync();
  whole.Close();

  transaction_->Commit();
  transaction_->Finish();
  notices().Message(texts::kJoinDone);
  return Outcome::Of(Outcome::Kind::Done);
}

bool JoinOperation::OpenNextPiece() {
  FileSlot& current = state_.PieceFile;
  current.Close();
  const std::string name = set_.PieceName(state_.PieceNo);
  if (!FileQueries::Exists(name)) return false;
  current.Bind(name);
  current.OpenExisting();
  ++state_.PieceNo;
  return true;
}

}  // namespace tesmarin
