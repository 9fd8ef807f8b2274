#pragma once

#include <cstdint>
#include <string>

#include "engine/sys/FileFacts.h"

namespace tesmarin {

// What tells one file from another that took its name later: its length, its modification
// time to the nanosecond and its number on its volume. A run records the identity of each
// file it wrote, so that a later run can tell whether the file under a name is still that
// one: a copy made afterwards has another number and, unless the copy tool kept it,
// another time; a file rewritten in place has another time.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  std::uint64_t inode = 0;

  [[nodiscard]] static FileIdentity Of(const FileFacts& facts);
  // Whether facts are of the file recorded. File numbers count only where the filesystem
  // keeps them across a remount (see KeepsInodes).
  [[nodiscard]] bool Matches(const FileFacts& facts, bool inodesKept) const;
  bool operator==(const FileIdentity&) const = default;

  // Whether the filesystem holding folder keeps a file's number for good. FUSE media and
  // the FAT family make the numbers up while mounted, and may hand out others after a
  // remount; there only length and time tell files apart.
  [[nodiscard]] static bool KeepsInodes(const std::string& folder);
};

}  // namespace tesmarin
