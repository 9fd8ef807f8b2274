#include "engine/commit/RenameTransaction.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "engine/api/PathRules.h"
#include "engine/commit/WorkingNames.h"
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

std::string Prev(const std::string& finalPath) {
  return WorkingNames::For(finalPath, WorkingNames::Kind::Prev);
}

void RenameOrThrow(const std::string& from, const std::string& to, const std::string& blame) {
  if (Syscalls::Rename(from.c_str(), to.c_str()) != 0) throw IoError(errno, blame);
}

// Calls act on every entry of folder that plan removes, until a pass finds none: a folder
// read while it changes may skip an entry, and a stale piece left behind would join.
template <typename Act>
void ForEachRemoved(const CommitPlan& plan, Act act) {
  for (bool again = true; again;) {
    again = false;
    FileQueries::ForEachEntry(PathRules::FolderOrDot(plan.Folder()), [&](const std::string& name) {
      if (!plan.Removes(name)) return;
      act(PathRules::Within(plan.Folder(), name));
      again = true;
    });
  }
}

// The journal is a few hundred bytes; anything larger is no journal of ours.
std::string ReadJournal(const std::string& path) {
  const int fd = Syscalls::Open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text(4096, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t r = Syscalls::Pread(fd, text.data() + got, text.size() - got, got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  Syscalls::Close(fd);
  text.resize(got);
  return text;
}

}  // namespace

RenameTransaction::RenameTransaction(CommitPlan plan) : plan_(std::move(plan)) {}

RenameTransaction::~RenameTransaction() {
  if (!settled_ && !committed_) Abandon();
}

std::string RenameTransaction::TempName(std::int64_t i) const {
  return WorkingNames::For(plan_.FinalPath(i), WorkingNames::Kind::New);
}

std::string RenameTransaction::JournalPath() const {
  return WorkingNames::OfKey(plan_.Folder(), plan_.Key(), WorkingNames::Kind::Journal);
}

void RenameTransaction::Started(std::int64_t i) {
  std::int64_t seen = started_.load();
  while (seen < i + 1 && !started_.compare_exchange_weak(seen, i + 1)) {
  }
}

void RenameTransaction::WriteJournal() {
  const std::string path = JournalPath();
  const int fd = Syscalls::Create(path.c_str(), O_WRONLY | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) throw IoError(errno, path);
  journalWritten_ = true;
  const std::string text = plan_.Serialize();
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t r = Syscalls::Pwrite(fd, text.data() + done, text.size() - done, done);
    if (r <= 0) {
      const int err = r < 0 ? errno : ENOSPC;
      Syscalls::Close(fd);
      throw IoError(err, path);
    }
    done += static_cast<std::size_t>(r);
  }
  if (Syscalls::Close(fd) != 0) throw IoError(errno, path);
}

void RenameTransaction::Place(std::int64_t i, bool resuming) {
  const std::string temp = TempName(i);
  const std::string finalPath = plan_.FinalPath(i);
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
  const std::string finalPath = plan_.FinalPath(i);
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
  ForEachRemoved(plan_, [](const std::string& path) {
    RenameOrThrow(path, WorkingNames::For(path, WorkingNames::Kind::Gone), path);
  });
}

void RenameTransaction::Commit() {
  try {
    if (plan_.IsSplit()) {
      // The data first, then the journal that says "finish this": a journal must never
      // reach the disk before the files it would put in place.
      Durability::SyncFilesystem(plan_.Folder());
      WriteJournal();
      Durability::SyncFilesystem(plan_.Folder());
    }
  } catch (...) {
    Abandon();
    throw;
  }
  try {
    for (std::int64_t i = 0; i < plan_.NewFiles(); ++i) Place(i, false);
    RemoveOldFiles();
    Durability::SyncFolder(plan_.Folder());
  } catch (...) {
    RollBack();
    throw;
  }
  committed_ = true;
}

void RenameTransaction::RollBack() noexcept {
  try {
    for (std::int64_t i = 0; i < plan_.NewFiles(); ++i) PutBack(i);
    WorkingNames::ForEachLeftover(
        plan_.Folder(), plan_.Key(), [&](const WorkingNames::Leftover& left) {
          if (left.kind != WorkingNames::Kind::Gone) return;
          RenameOrThrow(PathRules::Within(plan_.Folder(), left.name),
                        PathRules::Within(plan_.Folder(), left.finalName), left.finalName);
        });
    Durability::SyncFolder(plan_.Folder());
    if (journalWritten_) {
      if (Syscalls::Unlink(JournalPath().c_str()) != 0) return;
      Durability::SyncFolder(plan_.Folder());
    }
  } catch (...) {
    // The journal stays, and with it every new file: the next run on the key finishes the
    // commit instead, so the set is never left half old and half new.
    settled_ = true;
    return;
  }
  journalWritten_ = false;
  settled_ = false;
  Abandon();
}

void RenameTransaction::RollForward() {
  for (std::int64_t i = 0; i < plan_.NewFiles(); ++i) Place(i, true);
  ForEachRemoved(plan_, [](const std::string& path) {
    if (Syscalls::Unlink(path.c_str()) != 0 && errno != ENOENT) throw IoError(errno, path);
  });
  Durability::SyncFolder(plan_.Folder());
}

void RenameTransaction::Finish() noexcept {
  if (journalWritten_) Syscalls::Unlink(JournalPath().c_str());
  WorkingNames::ForEachLeftover(
      plan_.Folder(), plan_.Key(), [&](const WorkingNames::Leftover& left) {
        if (left.kind != WorkingNames::Kind::New)
          Syscalls::Unlink(PathRules::Within(plan_.Folder(), left.name).c_str());
      });
  settled_ = true;
}

void RenameTransaction::Abandon() noexcept {
  if (settled_) return;
  for (std::int64_t i = 0; i < started_.load(); ++i) Syscalls::Unlink(TempName(i).c_str());
  if (journalWritten_) Syscalls::Unlink(JournalPath().c_str());
  settled_ = true;
}

bool RenameTransaction::Interrupted(const std::string& folder, const std::string& key) {
  return Present(WorkingNames::OfKey(folder, key, WorkingNames::Kind::Journal));
}

void RenameTransaction::Recover(const std::string& folder, const std::string& key) {
  const std::string journal = WorkingNames::OfKey(folder, key, WorkingNames::Kind::Journal);
  if (Present(journal)) {
    // A journal that cannot be read whole was cut short before the first rename: then
    // nothing under a final name has changed yet.
    if (const auto plan = CommitPlan::Parse(folder, ReadJournal(journal))) {
      RenameTransaction commit(*plan);
      commit.settled_ = true;
      commit.RollForward();
    }
    if (Syscalls::Unlink(journal.c_str()) != 0 && errno != ENOENT) throw IoError(errno, journal);
  }
  WorkingNames::ForEachLeftover(folder, key, [&](const WorkingNames::Leftover& left) {
    const std::string path = PathRules::Within(folder, left.name);
    const std::string finalPath = PathRules::Within(folder, left.finalName);
    // An old file whose name stands empty is the only copy: it goes back. Everything else
    // is a new file that never took its name, or an old one that had already been replaced.
    if (left.kind == WorkingNames::Kind::Prev && !Present(finalPath)) {
      Syscalls::Rename(path.c_str(), finalPath.c_str());
      return;
    }
    // A new file's working name is needed again by this run; the others only take room
    // until the next run.
    if (Syscalls::Unlink(path.c_str()) != 0 && errno != ENOENT &&
        left.kind == WorkingNames::Kind::New && !left.legacy)
      throw IoError(errno, finalPath);
  });
}

}  // namespace tesmarin
