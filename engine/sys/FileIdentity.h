#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace tesmarin {

// What tells one file from another that took its name later: its length, its modification
// time to the nanosecond and its inode number. A run records the identity of each file it
// wrote, so that a later run can tell whether the file under a name is still that one:
// a copy made afterwards has another inode and, unless the copy tool kept it, another
// time; a file rewritten in place has another time.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  std::uint64_t inode = 0;

  static FileIdentity Of(const struct stat& st);
  // Whether st is the file recorded. Inodes count only where the filesystem keeps them
  // across a remount (see KeepsInodes).
  bool Matches(const struct stat& st, bool inodesKept) const;
  bool operator==(const FileIdentity&) const = default;

  // Whether the filesystem holding folder keeps a file's inode number for good. FUSE
  // media and the FAT family make the numbers up while mounted, and may hand out others
  // after a remount; there only length and time tell files apart.
  static bool KeepsInodes(const std::string& folder);
};

}  // namespace tesmarin
