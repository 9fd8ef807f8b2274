#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tesmarin {

// Names for the files a run keeps out of sight until it succeeds, in the folder of the
// files they stand for, hidden and marked by a suffix:
//
//   film.avi.dp3  ->  .film.avi.dp3.tesmarin-new   (a new file being written)
//                     .film.avi.dp3.tesmarin-prev  (the old file, kept until the commit ends)
//                     .film.avi.dp3.tesmarin-gone  (an old file on its way out)
//   the set film.avi: .film.avi.tesmarin-lock, .film.avi.tesmarin-commit
//
// Every name belongs to a key: a piece NAME.dpN and the checksum file NAME.dp.sha256 to
// NAME, any other file to itself. A run holds the lock of each key it writes, so the
// working files of a key are never written by two runs at once, and anything found under
// a key's names while its lock is held was left by a run that is gone.
//
// A key too long to fit a name of 255 bytes with its piece number and suffix is cut and
// given a hash of the whole key, so that shortened names never lose the piece number and
// stay apart for different keys. Should two keys ever share a shortened form, they share
// the lock too: the runs then wait for each other instead of meeting.
class WorkingNames {
 public:
  enum class Kind { New, Prev, Gone, Lock, Journal };

  // The key of a file name (no folder): NAME for NAME.dpN (no leading zeros) and for
  // NAME.dp.sha256, else the name itself.
  [[nodiscard]] static std::string KeyOf(const std::string& fileName);
  // The working file of kind New, Prev or Gone for finalPath, beside it.
  [[nodiscard]] static std::string For(const std::string& finalPath, Kind kind);
  // The file that a working file of kind New, Prev or Gone stands for, as its name spells
  // it (a long key shortened); any other path as it is. For messages.
  [[nodiscard]] static std::string FinalOf(const std::string& path);
  // The lock or journal file of key in folder.
  [[nodiscard]] static std::string OfKey(const std::string& folder, const std::string& key,
                                         Kind kind);

  struct Leftover {
    std::string name;       // the entry's name in the folder
    Kind kind;              // New, Prev or Gone
    std::string finalName;  // the name (no folder) that it stands for
    bool legacy;            // written by an older version, with a process id in its name
  };
  // Calls visit for every working file of key in folder (not the lock or journal); with
  // ignoreCase, also of the key spelled in another case (FolderCase), which such a folder
  // takes for the same names.
  static void ForEachLeftover(const std::string& folder, const std::string& key,
                              const std::function<void(const Leftover&)>& visit,
                              bool ignoreCase = false);

  // A 64-bit hash of text: what marks a shortened key, and the key's place among the
  // marks of readers that cannot make a lock file (SetLock).
  [[nodiscard]] static std::uint64_t Hash(std::string_view text);

  // The longest key kept whole in working names; longer ones are shortened.
  static constexpr std::size_t kLongestWholeKey = 216;
};

}  // namespace tesmarin
