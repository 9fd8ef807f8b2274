#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "engine/commit/SetLock.h"

namespace tesmarin {

// The one way a run takes a set (or any key, see WorkingNames): it takes the key's lock,
// looks at what a commit may have left, and answers whether the set can be used. It holds
// the lock until it goes.
//
// A reader (verify, a join that writes elsewhere, the window's summary) never writes:
// it answers Unfinished for a set that a crash left part old and part new, and otherwise
// reads the set as it stands. A writer (a split, a join into the set's own key) first
// finishes such a commit, clears what earlier runs left, and removes a journal that
// turned out to be of no use. Either reports a journal that it will not execute
// (CommitJournal::Finding::Invalid): Remarks. A writer that cannot remove such a journal
// (another user's, in a shared folder) answers Refused rather than write around it.
class SetDoor {
 public:
  enum class Access { Read, Write };
  enum class Answer {
    Ready,       // the lock is held, and the set is one whole set, old or new
    Busy,        // another run holds it
    Unfinished,  // a reader found a commit cut short: only a writer can finish it
    Refused,     // something in the way that this run cannot clear: Why says what
  };

  // shownName: how the messages name what is locked (the set's key, or a join's output).
  SetDoor(std::string folder, std::string key, Access access, std::string shownName = "");
  SetDoor(const SetDoor&) = delete;
  SetDoor& operator=(const SetDoor&) = delete;

  // Throws IoError when the folder cannot be looked at or put right, OperationCancelled
  // when stop is requested while a writer finishes a commit.
  [[nodiscard]] Answer Open(const std::stop_token& stop = {});
  // What the user is told for an answer other than Ready.
  std::string Why() const;
  // What the user is told even when Ready: a journal that was ignored.
  const std::vector<std::string>& Remarks() const { return remarks_; }
  // For a writer that is Ready: whether the folder takes names that differ only in case
  // for one (FolderCase), so that a split sweeps the other spellings of its pieces too.
  bool IgnoresCase() const { return ignoresCase_; }

 private:
  Answer Enter(const std::stop_token& stop);
  // Removes key's journal as a writer does; false when it cannot.
  bool RemoveJournal();

  std::string folder_;
  std::string key_;
  Access access_;
  std::string shownName_;
  SetLock lock_;
  Answer answer_ = Answer::Busy;
  std::string why_;
  std::vector<std::string> remarks_;
  bool ignoresCase_ = false;
};

}  // namespace tesmarin
