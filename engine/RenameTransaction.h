#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tesmarin {

// Puts finished temp files in place under their final names, and removes old files, as
// one step that either happens whole or not at all. Until Commit, nothing under a final
// name has changed. Commit swaps each new file with the old one in a single step where
// the filesystem can, so a final name is never empty; elsewhere it moves the old file
// aside first. On any failure it moves everything back, so the old files are never lost.
//
// The files are numbered: new files 0, 1, ... in the order they are added, then the files
// to remove. A name comes from its number whenever it is needed, and what Commit has done
// is read back from the folder, so the memory used stays the same for any number of
// pieces.
class RenameTransaction {
 public:
  explicit RenameTransaction(std::function<std::string(std::int64_t)> finalName);
  RenameTransaction(const RenameTransaction&) = delete;
  RenameTransaction& operator=(const RenameTransaction&) = delete;
  // An uncommitted transaction removes its temp files.
  ~RenameTransaction();

  // Where new file k is written until Commit.
  std::string TempName(std::int64_t k) const;
  // New file NewFiles() now exists under its temp name. Register it at once, so that a
  // failure removes it.
  void AddNew() { ++newFiles_; }
  std::int64_t NewFiles() const { return newFiles_; }
  // The count files numbered after the new ones are to be removed.
  void RemoveAfterNew(std::int64_t count) { removals_ = count; }

  // Performs every rename; throws IoError after undoing them all when one fails. When an
  // old file was replaced or removed, the folder is synced afterwards so the new names
  // last (best effort).
  void Commit();
  // Removes the temp files and forgets everything (the operation failed before Commit).
  void Abandon() noexcept;
  // After Commit: deletes the old files that were moved aside. A file that cannot be
  // deleted stays hidden and is swept by the next operation on the same set.
  void Finish() noexcept;

 private:
  // Where the old file k waits once Commit has moved it aside (it may not exist).
  std::string OldName(std::int64_t k) const;
  [[noreturn]] void Fail(int err, std::int64_t k);
  void Undo() noexcept;
  void SyncFolder() noexcept;

  std::function<std::string(std::int64_t)> finalName_;
  std::int64_t newFiles_ = 0;
  std::int64_t removals_ = 0;
  std::int64_t done_ = 0;  // files that Commit has dealt with in full
  bool replaced_ = false;
  bool settled_ = false;  // nothing left to remove or undo
};

}  // namespace tesmarin
