#include "RenameTransaction.h"

#include <fcntl.h>

#include <cerrno>
#include <set>

#include "FileQueries.h"
#include "IoError.h"
#include "PathRules.h"
#include "Syscalls.h"
#include "TempNames.h"

namespace tesmarin {

RenameTransaction::~RenameTransaction() {
  if (!committed_) Abandon();
}

void RenameTransaction::Place(std::string temp, std::string finalPath) {
  steps_.push_back(Step{std::move(temp), std::move(finalPath), {}, false, false});
}

void RenameTransaction::Remove(std::string finalPath) {
  steps_.push_back(Step{{}, std::move(finalPath), {}, false, false});
}

void RenameTransaction::Commit() {
  bool replaced = false;
  for (Step& step : steps_) {
    const bool exists = FileQueries::LinkStat(step.final_).has_value();
    if (exists && !step.temp.empty()) {
      // The new file takes the name and the old one its place under the temp name.
      if (Syscalls::Exchange(step.temp.c_str(), step.final_.c_str()) == 0) {
        step.backup = step.temp;
        step.movedAside = step.placed = true;
        replaced = true;
        continue;
      }
      if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        const int err = errno;
        Undo();
        throw IoError(err, step.final_);
      }
      // This filesystem cannot swap names: move the old file aside, then place the new.
    }
    if (exists) {
      step.backup = TempNames::For(
          step.final_, step.temp.empty() ? TempNames::Kind::Drop : TempNames::Kind::Old);
      if (Syscalls::Rename(step.final_.c_str(), step.backup.c_str()) != 0) {
        const int err = errno;
        Undo();
        throw IoError(err, step.final_);
      }
      step.movedAside = true;
      replaced = true;
    }
    if (step.temp.empty()) continue;
    if (Syscalls::Rename(step.temp.c_str(), step.final_.c_str()) != 0) {
      const int err = errno;
      Undo();
      throw IoError(err, step.final_);
    }
    step.placed = true;
  }
  committed_ = true;
  if (replaced) SyncFolders();
}

void RenameTransaction::Undo() noexcept {
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    Step& step = *it;
    if (step.placed) {
      // The new file leaves its final name, either replaced by the old one or removed.
      if (!step.movedAside) Syscalls::Unlink(step.final_.c_str());
      step.temp.clear();  // it has no temp name any more
    }
    if (step.movedAside) {
      Syscalls::Rename(step.backup.c_str(), step.final_.c_str());
      step.movedAside = false;
    }
  }
  Abandon();
}

void RenameTransaction::Abandon() noexcept {
  for (Step& step : steps_) {
    if (!step.temp.empty() && !step.placed) Syscalls::Unlink(step.temp.c_str());
  }
  steps_.clear();
  committed_ = true;  // nothing left to do
}

void RenameTransaction::Finish() noexcept {
  for (Step& step : steps_) {
    if (step.movedAside) Syscalls::Unlink(step.backup.c_str());
  }
  steps_.clear();
}

void RenameTransaction::SyncFolders() noexcept {
  std::set<std::string> folders;
  for (const Step& step : steps_) {
    const std::string folder = PathRules::Native().Directory(step.final_);
    folders.insert(folder.empty() ? "." : folder);
  }
  for (const std::string& folder : folders) {
    const int fd = Syscalls::Open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) continue;
    Syscalls::Fsync(fd);
    Syscalls::Close(fd);
  }
}

}  // namespace tesmarin
