#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/sys/FileFacts.h"

namespace tesmarin {

// Questions about a path that need no open file and never fail: a path that cannot be
// looked at simply answers "no", and errno then says why (ENOENT: nothing there).
class FileQueries {
 public:
  // A regular file at exactly this path (through symbolic links). No wildcards: "*" and
  // "?" are ordinary characters. Folders, FIFOs, devices and dangling links answer false.
  [[nodiscard]] static bool Exists(const std::string& path);
  // The facts of the path, through links.
  [[nodiscard]] static std::optional<FileFacts> Stat(const std::string& path);
  // The facts of the name itself, also when it is a link.
  [[nodiscard]] static std::optional<FileFacts> LinkStat(const std::string& path);
  // The file's length as its directory entry gives it, or 0 when it cannot be read.
  [[nodiscard]] static std::uint64_t Length(const std::string& path);
  // True when the file's mode has no write bit at all. Root could still write it, so
  // this is a property of the file, not of who asks.
  [[nodiscard]] static bool IsReadOnly(const std::string& path);
  // Bytes available to unprivileged users on the filesystem holding folder, or nothing
  // when the system cannot tell or the filesystem reports no size.
  [[nodiscard]] static std::optional<std::uint64_t> FreeSpace(const std::string& folder);
  // What the filesystem holding folder ("" for the current one) is; nothing when it
  // cannot be looked at.
  [[nodiscard]] static std::optional<FolderFacts> Folder(const std::string& folder);
  // Whether this process may write into path: false only when the system says that it
  // may not (no permission, or a read-only medium, which stops root too).
  [[nodiscard]] static bool MayWrite(const std::string& path);
  // Calls visit with each name in folder ("." for an empty one), without "." and "..",
  // one at a time, so a folder of any size costs no memory. Nothing when the folder
  // cannot be read.
  static void ForEachEntry(const std::string& folder,
                           const std::function<void(const std::string&)>& visit);
  // The path with every link and "." or ".." resolved, or nothing when it does not exist.
  [[nodiscard]] static std::optional<std::string> RealPath(const std::string& path);
  // What the symbolic link at path names, or nothing when it is none or cannot be read.
  [[nodiscard]] static std::optional<std::string> LinkTarget(const std::string& path);
  // The same file, whatever names it goes by.
  [[nodiscard]] static bool SameFile(const FileFacts& a, const FileFacts& b) {
    return a.SameFile(b);
  }
};

}  // namespace tesmarin
