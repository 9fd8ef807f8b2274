#include "engine/commit/SetDoor.h"

#include <cerrno>

#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"
#include "engine/commit/CommitJournal.h"
#include "engine/commit/RenameTransaction.h"
#include "engine/sys/FolderCase.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

using Finding = CommitJournal::Finding;

SetDoor::SetDoor(std::string folder, std::string key, Access access, std::string shownName)
    : folder_(std::move(folder)),
      key_(std::move(key)),
      access_(access),
      shownName_(shownName.empty() ? key_ : std::move(shownName)) {}

SetDoor::Answer SetDoor::Open(const std::stop_token& stop) {
  answer_ = Enter(stop);
  if (answer_ != Answer::Ready) lock_.Release();
  return answer_;
}

SetDoor::Answer SetDoor::Enter(const std::stop_token& stop) {
  const bool writer = access_ == Access::Write;
  switch (
      lock_.TryAcquire(folder_, key_, writer ? SetLock::Mode::Exclusive : SetLock::Mode::Shared)) {
    case SetLock::Result::Held:
    case SetLock::Result::Unlocked:
      break;
    case SetLock::Result::Busy:
      why_ = texts::Busy(shownName_);
      return Answer::Busy;
    case SetLock::Result::ReadOnly:
      why_ = texts::FolderNotWritable(PathRules::FolderOrDot(folder_));
      return Answer::Refused;
    case SetLock::Result::NotAFile:
      why_ = texts::LockNotAFile(PathRules::FileName(lock_.Path()));
      return Answer::Refused;
  }

  // A writer holds the lock file: looked up under the other case, it tells whether the
  // folder takes names of another spelling for the same.
  ignoresCase_ = writer && FolderCase::Insensitive(folder_, PathRules::FileName(lock_.Path()));
  const std::string journal = PathRules::FileName(CommitJournal::PathOf(folder_, key_));
  const CommitJournal::Found found = CommitJournal::Inspect(folder_, key_, stop);
  // Part old and part new: only the journal's owner, as a writer, may finish it.
  if (found.finding == Finding::Unfinished && (!writer || found.foreign)) {
    why_ = texts::kSetInterrupted;
    return Answer::Unfinished;
  }
  // A journal that is not to be executed: none at all, or another user's. Before its first
  // rename, or once done, the set under its names is whole.
  if (found.finding == Finding::Invalid || (found.foreign && writer)) {
    remarks_.push_back(texts::JournalIgnored(journal));
    if (writer && !RemoveJournal()) {
      why_ = texts::JournalInTheWay(journal);
      return Answer::Refused;
    }
  } else if (writer && found.finding != Finding::None) {
    if (found.finding != Finding::Done) {
      SplitPlan plan = *found.plan;
      if (ignoresCase_) plan.IgnoreCase();
      RenameTransaction::RollForward(plan, stop);
    }
    if (!RemoveJournal()) throw IoError(errno, CommitJournal::PathOf(folder_, key_));
  }
  if (writer) RenameTransaction::ClearLeftovers(folder_, key_);
  return Answer::Ready;
}

bool SetDoor::RemoveJournal() {
  const std::string path = CommitJournal::PathOf(folder_, key_);
  if (Syscalls::Unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  // Another user's file in a folder with the sticky bit, or a folder in its place.
  if (errno == EPERM || errno == EACCES || errno == EISDIR) return false;
  throw IoError(errno, path);
}

std::string SetDoor::Why() const {
  return why_;
}

}  // namespace tesmarin
