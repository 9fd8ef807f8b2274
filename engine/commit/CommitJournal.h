#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/commit/SplitPlan.h"

namespace tesmarin {

// The journal of a split's commit, .KEY.tesmarin-commit beside the pieces. It is written
// and synced once every new piece is on the disk and before the first rename, and it is
// removed, the removal synced, once the commit is done. While it stands it tells the next
// writer of the set to finish the commit (RenameTransaction::RollForward).
//
// Since a journal decides which names are renamed and removed, nothing in it is obeyed
// blindly. It names no folder and no path: the folder is the one it lies in, and every
// name follows from the key, which must be the key of the journal's own name. It records
// the identity (FileIdentity) of each new file as written, and describes the set only
// while the files under the set's names are those very files, made by the journal's owner.
// A journal that is no regular file, or does not parse whole, or claims more than its
// length can hold, or describes other files than those beside it, is Invalid: never
// executed, and reported by the door (SetDoor). A valid journal is executed only by its
// owner; to anyone else it is a fact about the set (part old, part new), never an order.
//
// The format, version 2: text, numbers in decimal, each line ending in "\n".
//
//   tesmarin-commit 2
//   key N                   N: the key's length in bytes, 1 to 255
//   KEY                     the key's N bytes (no "/" and no NUL), then "\n"
//   split PIECES LISTED     the number of pieces; LISTED: 1 with a checksum list, else 0
//   SIZE S NS INODE         one line per new file, in the plan's order (the pieces from 0,
//   ...                     then the list, then the recovery pieces): its length, its
//                           modification time in seconds
//                           and nanoseconds, and its inode number, as written
//   end
//
// Version 3 is the same but for its first line, "tesmarin-commit 3"; two more numbers on
// the split line, "split PIECES LISTED RECOVERY NEW": the recovery pieces that follow the
// list, and how many of the set's files are new; and each file's line starting with the
// file's index in the set's order, "INDEX SIZE S NS INODE", ascending. A split writes all
// of the set's files, a repair only those it rebuilds. A split without recovery pieces
// still writes version 2.
//
// The format grows by its version: a later one may add fields or lines, and a program
// that does not know a version leaves such a journal alone rather than half-obey it.
class CommitJournal {
 public:
  enum class Finding {
    None,        // no journal
    Invalid,     // a journal not to execute: see above
    NotStarted,  // it describes the set, and no new file has taken its name yet
    Unfinished,  // it describes the set, which is now part old and part new
    Done,        // it describes the set, whose commit is complete: only the journal is left
  };
  struct Found {
    Finding finding = Finding::None;
    std::optional<SplitPlan> plan;  // NotStarted, Unfinished and Done: what to finish
    bool foreign = false;           // another user's: not this run's to execute
  };

  // Larger than the journal of any split (about 40 bytes a piece); the number of files
  // one journal may list.
  static constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 30;
  static constexpr std::int64_t kMaxFiles = std::int64_t{1} << 24;

  // The journal's path for key in folder.
  [[nodiscard]] static std::string PathOf(const std::string& folder, const std::string& key);

  // Writes plan's journal, with the identity of each new file, read from its working
  // name; the caller makes it durable. Throws IoError, leaving no journal behind.
  static void Write(const SplitPlan& plan);

  // What the journal of key in folder is, looked at without changing anything. Reads at
  // most its own length, and looks at each file it lists once under each of its two
  // names. Throws OperationCancelled when stop is requested meanwhile.
  [[nodiscard]] static Found Inspect(const std::string& folder, const std::string& key,
                                     const std::stop_token& stop = {});
};

}  // namespace tesmarin
