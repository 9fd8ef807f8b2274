#include "engine/commit/RenameTransaction.h"

#include <cerrno>

#include "engine/api/OperationCancelled.h"
#include "engine/api/PathRules.h"
#include "engine/commit/CommitJournal.h"
#include "engine/commit/WorkingNames.h"
#include "engine/sys/AtomicMax.h"
#include "engine/sys/Durability.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

bool Present(const std::string& path) {
  return FileQueries::LinkStat(path).has_value();
}

// link() answers these where the filesystem has no hard links (FAT, exFAT, some shares).
bool NoHardLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV;
}

std::string Temp(const CommitPlan& plan, std::int64_t i) {
  return WorkingNames::For(plan.FinalPath(i), WorkingNames::Kind::New);
}

std::string Prev(const std::string& finalPath) {
  return WorkingNames::For(finalPath, WorkingNames::Kind::Prev);
}

void RenameOrThrow(const std::string& from, const std::string& to, const std::string& blame) {
  if (Syscalls::Rename(from.c_str(), to.c_str()) != 0) throw IoError(errno, blame);
}

// Calls act on every entry of the plan's folder that the plan removes, until a pass finds
// none: a folder read while it changes may skip an entry, and a stale piece left behind
// would join. act answers whether it took the entry away; one it leaves (not ours to
// remove, see SplitPlan::OursToRemove) ends no pass, so the passes end.
template <typename Act>
void ForEachRemoved(const CommitPlan& plan, Act act) {
  for (bool again = true; again;) {
    again = false;
    FileQueries::ForEachEntry(PathRules::FolderOrDot(plan.Folder()), [&](const std::string& name) {
      if (plan.Removes(name) && act(PathRules::Within(plan.Folder(), name), name)) again = true;
    });
  }
}

}  // namespace

RenameTransaction::RenameTransaction(SplitPlan plan) : plan_(std::move(plan)) {}
RenameTransaction::RenameTransaction(OutputPlan plan) : plan_(std::move(plan)) {}

RenameTransaction::~RenameTransaction() {
  if (state_ == State::Writing || state_ == State::Journaled) Abandon();
}

const CommitPlan& RenameTransaction::Plan() const {
  return std::visit([](const auto& plan) -> const CommitPlan& { return plan; }, plan_);
}

std::string RenameTransaction::TempName(std::int64_t i) const {
  return Temp(Plan(), i);
}

std::string RenameTransaction::JournalPath() const {
  return CommitJournal::PathOf(Plan().Folder(), Plan().Key());
}

void RenameTransaction::Started(std::int64_t i) {
  AtomicMax::Raise(started_, i + 1);
}

void RenameTransaction::Replan(SplitPlan plan) {
  plan_ = std::move(plan);
}

void RenameTransaction::Place(const CommitPlan& plan, std::int64_t i, bool resuming) {
  const std::string temp = Temp(plan, i);
  const std::string finalPath = plan.FinalPath(i);
  // A commit that resumes after a crash finds each file as that crash left it; a first
  // commit knows: every new file under its working name, no old one aside yet.
  if (resuming && !Present(temp)) return;  // placed before
  const std::string prev = Prev(finalPath);
  if (!resuming || !Present(prev)) {
    // The old file, if there is one, keeps a second name, so the final name never stands
    // empty and the old file can come back until the commit ends.
    if (Syscalls::Link(finalPath.c_str(), prev.c_str()) != 0 && errno != ENOENT) {
      if (!NoHardLinks(errno)) throw IoError(errno, finalPath);
      if (Syscalls::Rename(finalPath.c_str(), prev.c_str()) != 0 && errno != ENOENT)
        throw IoError(errno, finalPath);
    }
  }
  RenameOrThrow(temp, finalPath, finalPath);
}

void RenameTransaction::PutBack(std::int64_t i) {
  const std::string temp = TempName(i);
  const std::string finalPath = Plan().FinalPath(i);
  const std::string prev = Prev(finalPath);
  if (!Present(temp) && Present(finalPath)) RenameOrThrow(finalPath, temp, finalPath);
  if (!Present(prev)) return;
  if (Present(finalPath)) {
    // Only the second name was made: the old file never left.
    if (Syscalls::Unlink(prev.c_str()) != 0) throw IoError(errno, finalPath);
  } else {
    RenameOrThrow(prev, finalPath, finalPath);
  }
}

void RenameTransaction::RemoveOldFiles() {
  const CommitPlan& plan = Plan();
  ForEachRemoved(plan, [&](const std::string& path, const std::string& name) {
    // The split refused such an entry before it wrote; one that appeared since rolls the
    // commit back rather than stay in the new set or be hidden for good.
    if (!SplitPlan::OursToRemove(path)) throw IoError(EACCES, path);
    // Hidden under the key as the plan spells it, so that the sweep of this key finds it
    // also where the folder ignores case and the name was spelled otherwise.
    const std::string spelled = PathRules::Within(plan.Folder(), plan.Spelled(name));
    RenameOrThrow(path, WorkingNames::For(spelled, WorkingNames::Kind::Gone), path);
    return true;
  });
}

void RenameTransaction::Commit() {
  const CommitPlan& plan = Plan();
  if (const auto* split = std::get_if<SplitPlan>(&plan_)) {
    try {
      // The data first, then the journal that says "finish this": a journal must never
      // reach the disk before the files it would put in place.
      Durability::SyncFilesystem(plan.Folder());
      CommitJournal::Write(*split);
      state_ = State::Journaled;
      Durability::SyncFilesystem(plan.Folder());
    } catch (...) {
      Abandon();
      throw;
    }
  }
  const bool output = std::holds_alternative<OutputPlan>(plan_);
  if (output && ReplaceWithoutHardLinks()) return;
  try {
    if (output)  // the old output has its second name, or there is none
      RenameOrThrow(TempName(0), plan.FinalPath(0), plan.FinalPath(0));
    else
      for (std::int64_t i = 0; i < plan.NewFiles(); ++i) Place(plan, i, false);
    RemoveOldFiles();
    Durability::SyncFolder(plan.Folder());
  } catch (...) {
    RollBack();
    throw;
  }
  state_ = State::Committed;
}

bool RenameTransaction::ReplaceWithoutHardLinks() {
  const CommitPlan& plan = Plan();
  const std::string finalPath = plan.FinalPath(0);
  const std::string prev = Prev(finalPath);
  if (Syscalls::Link(finalPath.c_str(), prev.c_str()) == 0 || errno == ENOENT) {
    // A second name for the old file, or none to keep: the usual commit goes on, and
    // finds the second name made.
    return false;
  }
  if (!NoHardLinks(errno)) {
    const int err = errno;
    RollBack();
    throw IoError(err, finalPath);
  }
  // No second name can be made, and moving the old file aside first would leave its name
  // empty until the next join into it, for anyone who looks in between, after a kill. The
  // new file goes over the old one in one rename instead: the name always holds one whole
  // file, and from here on the old one is gone, so a failure of the sync that follows
  // leaves the new output in place.
  try {
    RenameOrThrow(TempName(0), finalPath, finalPath);
  } catch (...) {
    RollBack();
    throw;
  }
  state_ = State::Settled;
  Durability::SyncFolder(plan.Folder());
  state_ = State::Committed;
  return true;
}

void RenameTransaction::RollBack() noexcept {
  const CommitPlan& plan = Plan();
  try {
    for (std::int64_t i = 0; i < plan.NewFiles(); ++i) PutBack(i);
    WorkingNames::ForEachLeftover(
        plan.Folder(), plan.Key(), [&](const WorkingNames::Leftover& left) {
          if (left.kind != WorkingNames::Kind::Gone) return;
          RenameOrThrow(PathRules::Within(plan.Folder(), left.name),
                        PathRules::Within(plan.Folder(), left.finalName), left.finalName);
        });
    Durability::SyncFolder(plan.Folder());
    if (state_ == State::Journaled) {
      if (Syscalls::Unlink(JournalPath().c_str()) != 0) throw IoError(errno, JournalPath());
      state_ = State::Writing;
      Durability::SyncFolder(plan.Folder());
    }
  } catch (...) {
    // The journal stays, and with it every new file: the next writer of the key finishes
    // the commit instead, so the set is never left half old and half new.
    if (state_ == State::Journaled) {
      state_ = State::Kept;
      return;
    }
  }
  Abandon();
}

void RenameTransaction::RollForward(const SplitPlan& plan, const std::stop_token& stop) {
  for (std::int64_t i = 0; i < plan.NewFiles(); ++i) {
    OperationCancelled::ThrowIfRequestedAt(i, stop);
    Place(plan, i, true);
  }
  ForEachRemoved(plan, [](const std::string& path, const std::string&) {
    // What is not ours stays, and the next split says so.
    if (!SplitPlan::OursToRemove(path)) return false;
    if (Syscalls::Unlink(path.c_str()) != 0 && errno != ENOENT) throw IoError(errno, path);
    return true;
  });
  Durability::SyncFolder(plan.Folder());
}

void RenameTransaction::Finish() noexcept {
  const CommitPlan& plan = Plan();
  if (std::holds_alternative<SplitPlan>(plan_)) {
    // A journal whose removal a power cut undid would speak of files that may be gone or
    // replaced by then: its removal goes on the disk before the run reports success, on
    // its own, so that the sync has nothing else to write. The success itself is on the
    // disk already, so a failure here changes nothing for it.
    Syscalls::Unlink(JournalPath().c_str());
    try {
      Durability::SyncFolder(plan.Folder());
    } catch (...) {
    }
  }
  // The old files: what cannot be removed, or comes back after a power cut, goes with the
  // next run on the key.
  WorkingNames::ForEachLeftover(plan.Folder(), plan.Key(), [&](const WorkingNames::Leftover& left) {
    if (left.kind != WorkingNames::Kind::New)
      Syscalls::Unlink(PathRules::Within(plan.Folder(), left.name).c_str());
  });
  state_ = State::Settled;
}

void RenameTransaction::Abandon() noexcept {
  if (state_ == State::Settled || state_ == State::Kept) return;
  for (std::int64_t i = 0; i < started_.load(); ++i) Syscalls::Unlink(TempName(i).c_str());
  if (state_ == State::Journaled) Syscalls::Unlink(JournalPath().c_str());
  state_ = State::Settled;
}

void RenameTransaction::ClearLeftovers(const std::string& folder, const std::string& key,
                                       bool ignoreCase) {
  WorkingNames::ForEachLeftover(
      folder, key,
      [&](const WorkingNames::Leftover& left) {
        const std::string path = PathRules::Within(folder, left.name);
        const std::string finalPath = PathRules::Within(folder, left.finalName);
        // An old file whose name stands empty is the only copy: it goes back. Everything else
        // is a new file that never took its name, or an old one that had already been replaced.
        // One that cannot go back stays under its hidden name for the next writer of the key,
        // and only the file of the same name that this run writes may take its place.
        if (left.kind == WorkingNames::Kind::Prev && !Present(finalPath)) {
          static_cast<void>(Syscalls::Rename(path.c_str(), finalPath.c_str()));
          return;
        }
        // Older versions moved aside whatever had a piece's name, a user's folder too, which
        // then could never be removed: it gets its name back.
        if (left.kind == WorkingNames::Kind::Gone && !Present(finalPath)) {
          const auto facts = FileQueries::LinkStat(path);
          if (facts && facts->IsFolder()) {
            static_cast<void>(Syscalls::Rename(path.c_str(), finalPath.c_str()));
            return;
          }
        }
        // A new file's working name is needed again by this run; the others only take room
        // until the next run.
        if (Syscalls::Unlink(path.c_str()) != 0 && errno != ENOENT &&
            left.kind == WorkingNames::Kind::New && !left.legacy)
          throw IoError(errno, finalPath);
      },
      ignoreCase);
}

}  // namespace tesmarin
