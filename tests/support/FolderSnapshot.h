#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace tesmarin::testing {

// Every entry of a folder, hidden ones included, with what a check that "nothing
// changed" must compare: the bytes and the mode. Folders and other non-regular files map
// to a marker, and files too big to read in a test to their length and modification
// time. Two equal snapshots prove that nothing was added, removed or changed.
class FolderSnapshot {
 public:
  struct Entry {
    std::string content;
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const Entry&) const = default;

    // What a regular file with these bytes and this mode (file type included) shows.
    static Entry Of(std::string content, mode_t mode);
  };
  using Entries = std::map<std::string, Entry>;

  static Entries Of(const std::string& folder);
  // Names that start with "." are hidden: where a run keeps its working files.
  static bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }
};

// A failed comparison shows sizes and modes, not megabytes of bytes.
inline void PrintTo(const FolderSnapshot::Entry& e, std::ostream* os) {
  *os << e.size << " bytes, mode " << std::oct << e.mode << std::dec;
}

}  // namespace tesmarin::testing
