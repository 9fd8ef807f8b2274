#include "RenameTransaction.h"

#include <fcntl.h>

#include <cerrno>

#include "FileQueries.h"
#include "IoError.h"
#include "PathRules.h"
#include "Syscalls.h"
#include "TempNames.h"

namespace tesmarin {

namespace {

bool Present(const std::string& path) {
  return FileQueries::LinkStat(path).has_value();
}

}  // namespace

RenameTransaction::RenameTransaction(std::function<std::string(std::int64_t)> finalName)
    : finalName_(std::move(finalName)) {}

RenameTransaction::~RenameTransaction() {
  if (!settled_) Abandon();
}

std::string RenameTransaction::TempName(std::int64_t k) const {
  return TempNames::For(finalName_(k), TempNames::Kind::Part);
}

std::string RenameTransaction::OldName(std::int64_t k) const {
  return TempNames::For(finalName_(k),
                        k < newFiles_ ? TempNames::Kind::Old : TempNames::Kind::Drop);
}

void RenameTransaction::Fail(int err, std::int64_t k) {
  const std::string name = finalName_(k);
  Undo();
  throw IoError(err, name);
}

void RenameTransaction::Commit() {
  for (std::int64_t k = 0; k < newFiles_ + removals_; ++k) {
    const std::string finalName = finalName_(k);
    const bool exists = Present(finalName);
    if (k < newFiles_) {
      const std::string temp = TempName(k);
      if (exists) {
        // The new file takes the name and the old one its place under the temp name.
        if (Syscalls::Exchange(temp.c_str(), finalName.c_str()) == 0) {
          replaced_ = true;
          done_ = k + 1;
          continue;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) Fail(errno, k);
        // This filesystem cannot swap names: move the old file aside, then place the new.
        if (Syscalls::Rename(finalName.c_str(), OldName(k).c_str()) != 0) Fail(errno, k);
        replaced_ = true;
      }
      if (Syscalls::Rename(temp.c_str(), finalName.c_str()) != 0) Fail(errno, k);
    } else if (exists) {
      if (Syscalls::Rename(finalName.c_str(), OldName(k).c_str()) != 0) Fail(errno, k);
      replaced_ = true;
    }
    done_ = k + 1;
  }
  settled_ = true;
  if (replaced_) SyncFolder();
}

void RenameTransaction::Undo() noexcept {
  // Back from the file that failed (perhaps half done) to the first. The folder tells
  // what each step did: after a swap the old file waits under the temp name, after a
  // move under its "old" name, and a new file without either had no predecessor.
  const std::int64_t total = newFiles_ + removals_;
  for (std::int64_t k = std::min(done_, total - 1); k >= 0; --k) {
    const std::string finalName = finalName_(k);
    const std::string old = OldName(k);
    if (k >= newFiles_) {
      if (Present(old)) Syscalls::Rename(old.c_str(), finalName.c_str());
      continue;
    }
    const std::string temp = TempName(k);
    if (k == done_) {
      // Half done: the old file may be aside; the new one is still under its temp name.
      if (Present(old)) Syscalls::Rename(old.c_str(), finalName.c_str());
    } else if (Present(temp)) {
      Syscalls::Rename(temp.c_str(), finalName.c_str());
    } else if (Present(old)) {
      Syscalls::Rename(old.c_str(), finalName.c_str());
    } else {
      Syscalls::Unlink(finalName.c_str());
    }
  }
  // The new files that never took their names.
  for (std::int64_t k = done_; k < newFiles_; ++k) Syscalls::Unlink(TempName(k).c_str());
  settled_ = true;
}

void RenameTransaction::Abandon() noexcept {
  if (settled_) return;
  for (std::int64_t k = 0; k < newFiles_; ++k) Syscalls::Unlink(TempName(k).c_str());
  settled_ = true;
}

void RenameTransaction::Finish() noexcept {
  for (std::int64_t k = 0; k < done_; ++k) {
    for (const std::string& aside : {k < newFiles_ ? TempName(k) : std::string(), OldName(k)})
      if (!aside.empty() && Present(aside)) Syscalls::Unlink(aside.c_str());
  }
}

void RenameTransaction::SyncFolder() noexcept {
  // Every file of a transaction lives in one folder.
  const std::string folder = PathRules::Native().Directory(finalName_(0));
  const int fd = Syscalls::Open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  Syscalls::Fsync(fd);
  Syscalls::Close(fd);
}

}  // namespace tesmarin
