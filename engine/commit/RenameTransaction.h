#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>
#include <variant>

#include "engine/commit/OutputPlan.h"
#include "engine/commit/SplitPlan.h"

namespace tesmarin {

// Puts a run's new files in place under their final names, and takes old files away, as
// one step that either happens whole or not at all, also across a crash or a power cut.
//
// New file i is written under its working name (TempName). Commit then
//  1. makes the new files' data durable (a split: one sync of the filesystem),
//  2. writes the journal (CommitJournal) and makes it durable (a split only),
//  3. places each new file: a replaced file keeps a second name (Prev) until the end, and
//     the new file is renamed over the final name, which therefore never stands empty,
//  4. moves the files to remove aside (Gone),
//  5. syncs the folder: from here on the new state survives a power cut,
//  and Finish deletes the journal, syncs the folder again, so that no journal outlives the
//  run that wrote it, and deletes the old files.
//
// Whatever the point at which a run stops, the folder tells what was done: a new file
// still under its working name was not placed yet. A journal therefore means "finish
// this", and the next writer of the key, holding its exclusive lock, rolls it forward
// (RollForward) once the journal has been found to describe the files beside it
// (SetDoor). Without a journal no final name has changed, and the leftovers are simply
// removed (ClearLeftovers). A failure inside Commit rolls everything back instead,
// putting the new files back under their working names first, so that a crash during
// the roll-back can still be rolled forward.
//
// Memory stays the same for any number of files: names come from numbers, and what has
// been done is read back from the folder.
class RenameTransaction {
 public:
  enum class State {
    Writing,    // new files are being written under their working names
    Journaled,  // the journal is on the disk: a crash from here on is rolled forward
    Committed,  // every new file in place and the folder synced: success may be reported
    Kept,       // a roll-back failed: the journal and the new files wait for the next writer
    Settled,    // finished or abandoned: nothing is left to remove or undo
  };

  explicit RenameTransaction(SplitPlan plan);
  explicit RenameTransaction(OutputPlan plan);
  RenameTransaction(const RenameTransaction&) = delete;
  RenameTransaction& operator=(const RenameTransaction&) = delete;
  // A transaction that never committed removes its working files.
  ~RenameTransaction();

  State Current() const { return state_; }
  // Where new file i is written until Commit.
  std::string TempName(std::int64_t i) const;
  // New file i is about to be created: a failure from now on removes it. Safe from
  // several threads.
  void Started(std::int64_t i);
  // A split of a stream learns how many pieces it writes only when the stream ends: its
  // plan grows as it goes, and takes the list once the number is known. Only while
  // Writing; the new plan must give every file started so far the index and name it had.
  void Replan(SplitPlan plan);

  // Performs every step; throws after rolling back when one fails.
  void Commit();
  // After Commit: removes the journal, durably, and the old files. What cannot be removed
  // stays hidden and goes with the next run on the key.
  void Finish() noexcept;
  // Removes the working files (the run failed before Commit).
  void Abandon() noexcept;

  // Finishes the commit of plan that a crash cut short: places every new file still
  // under its working name and removes what the plan removes. The caller holds the key's
  // exclusive lock and has checked the journal. Throws IoError when the folder cannot be
  // put right, OperationCancelled when stop is requested (the journal then stays, and the
  // next writer goes on from where this one stopped).
  static void RollForward(const SplitPlan& plan, const std::stop_token& stop);
  // Clears every leftover of key in folder that no commit needs any more: an old file
  // whose name stands empty goes back to it; everything else goes. The caller holds the
  // key's exclusive lock, and no journal of the key is left.
  // With ignoreCase, the folder takes the key in another case for the same names
  // (FolderCase): their leftovers are this key's too.
  static void ClearLeftovers(const std::string& folder, const std::string& key,
                             bool ignoreCase = false);

 private:
  const CommitPlan& Plan() const;
  std::string JournalPath() const;
  // The steps for one file, each of which may be repeated after a crash (resuming).
  static void Place(const CommitPlan& plan, std::int64_t i, bool resuming);
  void PutBack(std::int64_t i);
  // A join's output where the filesystem has no hard links: replaces the old file in one
  // rename and answers true, or answers false after giving the old file its second name
  // (or finding none), for the usual commit to go on.
  bool ReplaceWithoutHardLinks();
  void RemoveOldFiles();
  void RollBack() noexcept;

  std::variant<SplitPlan, OutputPlan> plan_;
  std::atomic<std::int64_t> started_{0};  // new files 0 .. started_-1 may exist
  State state_ = State::Writing;
};

}  // namespace tesmarin
