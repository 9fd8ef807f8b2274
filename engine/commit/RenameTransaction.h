#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/commit/CommitPlan.h"

namespace tesmarin {

// Puts a run's new files in place under their final names, and takes old files away, as
// one step that either happens whole or not at all, also across a crash or a power cut.
//
// New file i is written under its working name (TempName). Commit then
//  1. makes the new files' data durable (a split: one sync of the filesystem),
//  2. writes the plan as a journal and makes it durable (a split only),
//  3. places each new file: a replaced file keeps a second name (Prev) until the end, and
//     the new file is renamed over the final name, which therefore never stands empty,
//  4. moves the files to remove aside (Gone),
//  5. syncs the folder: from here on the new state survives a power cut,
//  and Finish deletes the journal and the old files.
//
// Whatever the point at which a run stops, the folder tells what was done: a new file
// still under its working name was not placed yet. A journal therefore means "finish
// this", and Recover, which every run calls under the key's exclusive lock before it
// touches the key's files, rolls it forward. Without a journal no final name has changed,
// and the leftovers are simply removed. A failure inside Commit rolls everything back
// instead, putting the new files back under their working names first, so that a crash
// during the roll-back can still be rolled forward.
//
// Memory stays the same for any number of files: names come from numbers, and what has
// been done is read back from the folder.
class RenameTransaction {
 public:
  explicit RenameTransaction(CommitPlan plan);
  RenameTransaction(const RenameTransaction&) = delete;
  RenameTransaction& operator=(const RenameTransaction&) = delete;
  // An uncommitted transaction removes its working files.
  ~RenameTransaction();

  const CommitPlan& Plan() const { return plan_; }
  // Where new file i is written until Commit.
  std::string TempName(std::int64_t i) const;
  // New file i is about to be created: a failure from now on removes it. Safe from
  // several threads.
  void Started(std::int64_t i);

  // Performs every step; throws after rolling back when one fails.
  void Commit();
  // After Commit: removes the journal and the old files. A file that cannot be removed
  // stays hidden and goes with the next run on the key.
  void Finish() noexcept;
  // Removes the working files (the run failed before Commit).
  void Abandon() noexcept;

  // Whether a commit of key in folder was cut short and waits for Recover.
  static bool Interrupted(const std::string& folder, const std::string& key);
  // Finishes an interrupted commit of key in folder, then clears every leftover of the
  // key. The caller holds the key's exclusive lock. Throws IoError when the folder cannot
  // be put right.
  static void Recover(const std::string& folder, const std::string& key);

 private:
  std::string JournalPath() const;
  void WriteJournal();
  // The steps for one file, each of which may be repeated after a crash (resuming).
  void Place(std::int64_t i, bool resuming);
  void PutBack(std::int64_t i);
  void RemoveOldFiles();
  void RollBack() noexcept;
  void RollForward();

  CommitPlan plan_;
  std::atomic<std::int64_t> started_{0};  // new files 0 .. started_-1 may exist
  bool journalWritten_ = false;
  bool committed_ = false;
  bool settled_ = false;  // nothing left to remove or undo
};

}  // namespace tesmarin
