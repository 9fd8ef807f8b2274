#pragma once

#include <string>
#include <vector>

namespace tesmarin {

// Puts finished temp files in place under their final names, and removes old files, as
// one step that either happens whole or not at all. Until Commit, nothing under a final
// name has changed. Commit swaps each new file with the old one in a single step where
// the filesystem can, so a final name is never empty; elsewhere it moves the old file
// aside first. On any failure it moves everything back, so the old files are never lost.
class RenameTransaction {
 public:
  RenameTransaction() = default;
  RenameTransaction(const RenameTransaction&) = delete;
  RenameTransaction& operator=(const RenameTransaction&) = delete;
  // An uncommitted transaction removes its temp files.
  ~RenameTransaction();

  // temp, once written, is to take the name finalPath, replacing any file there. Register
  // it as soon as temp exists, so a failure removes it.
  void Place(std::string temp, std::string finalPath);
  // finalPath is to be removed.
  void Remove(std::string finalPath);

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
  struct Step {
    std::string temp;    // empty for a removal
    std::string final_;  // the name that changes
    std::string backup;  // where the old file went, once moved aside
    bool movedAside = false;
    bool placed = false;
  };

  void Undo() noexcept;
  void SyncFolders() noexcept;

  std::vector<Step> steps_;
  bool committed_ = false;
};

}  // namespace tesmarin
