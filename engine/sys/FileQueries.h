#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tesmarin {

// Questions about a path that need no open file and never fail: a path that cannot be
// looked at simply answers "no".
class FileQueries {
 public:
  // A regular file at exactly this path (through symbolic links). No wildcards: "*" and
  // "?" are ordinary characters. Folders, FIFOs, devices and dangling links answer false.
  static bool Exists(const std::string& path);
  // stat() of the path, through links.
  static std::optional<struct stat> Stat(const std::string& path);
  // lstat() of the path: the name itself, also when it is a link.
  static std::optional<struct stat> LinkStat(const std::string& path);
  // The file's length as its directory entry gives it, or 0 when it cannot be read.
  static std::uint64_t Length(const std::string& path);
  // True when the file's mode has no write bit at all. Root could still write it, so
  // this is a property of the file, not of who asks.
  static bool IsReadOnly(const std::string& path);
  // Bytes available to unprivileged users on the filesystem holding folder, or nothing
  // when the system cannot tell or the filesystem reports no size.
  static std::optional<std::uint64_t> FreeSpace(const std::string& folder);
  // Calls visit with each name in folder ("." for an empty one), without "." and "..",
  // one at a time, so a folder of any size costs no memory. Nothing when the folder
  // cannot be read.
  static void ForEachEntry(const std::string& folder,
                           const std::function<void(const std::string&)>& visit);
  // The path with every link and "." or ".." resolved, or nothing when it does not exist.
  static std::optional<std::string> RealPath(const std::string& path);
  // Same file: device and inode.
  static bool SameFile(const struct stat& a, const struct stat& b);
};

}  // namespace tesmarin
