/*
 * Turns the status codes of Syscalls into plain answers: an empty optional, false or 0 where the
 * system call fails. The questions about a file's facts go through Look, and those about a folder
 * first pass its name through PathRules::FolderOrDot, so that an empty one means the current
 * folder.
 */
#include "engine/sys/FileQueries.h"

#include <cerrno>

#include "engine/api/PathRules.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

std::optional<FileFacts> Look(const std::string& path, bool followLinks) {
  FileFacts facts;
  if (path.empty() || Syscalls::Lookup(path.c_str(), followLinks, facts) != 0) return std::nullopt;
  return facts;
}

}  // namespace

std::optional<FileFacts> FileQueries::Stat(const std::string& path) {
  return Look(path, true);
}

std::optional<FileFacts> FileQueries::LinkStat(const std::string& path) {
  return Look(path, false);
}

bool FileQueries::Exists(const std::string& path) {
  const auto facts = Stat(path);
  // Stat follows links, so a link to a regular file counts, while a dangling one has no facts and
  // answers false.
  return facts && facts->IsRegular();
}

std::uint64_t FileQueries::Length(const std::string& path) {
  const auto facts = Stat(path);
  // An empty file answers 0 too, so a caller that must tell it from an unreadable one needs Stat.
  return facts ? facts->size : 0;
}

bool FileQueries::IsReadOnly(const std::string& path) {
  const auto facts = Stat(path);
  return facts && facts->ReadOnly();
}

std::optional<std::uint64_t> FileQueries::FreeSpace(const std::string& folder) {
  std::optional<std::uint64_t> bytes;
  if (Syscalls::FreeSpace(PathRules::FolderOrDot(folder).c_str(), bytes) != 0) return std::nullopt;
  // May still be empty after a call that succeeded, when the filesystem reports no size.
  return bytes;
}

std::optional<FolderFacts> FileQueries::Folder(const std::string& folder) {
  FolderFacts facts;
  if (Syscalls::FolderOf(PathRules::FolderOrDot(folder).c_str(), facts) != 0) return std::nullopt;
  return facts;
}

bool FileQueries::MayWrite(const std::string& path) {
  // Other failures, such as ENOENT for a missing file, answer true: they don't say that writing is
  // forbidden. errno is read only once the call has failed.
  return Syscalls::MayWrite(path.c_str()) == 0 || (errno != EROFS && errno != EACCES);
}

void FileQueries::ForEachEntry(const std::string& folder,
                               const std::function<void(const std::string&)>& visit) {
  // A folder that cannot be read has no names to give.
  [[maybe_unused]] const int read =
      Syscalls::ReadFolder(PathRules::FolderOrDot(folder).c_str(), [&](const char* entry) {
        const std::string name = entry;
        if (name != "." && name != "..") visit(name);
      });
}

std::optional<std::string> FileQueries::RealPath(const std::string& path) {
  std::string real;
  if (path.empty() || Syscalls::RealPath(path.c_str(), real) != 0) return std::nullopt;
  return real;
}

std::optional<std::string> FileQueries::LinkTarget(const std::string& path) {
  std::string target;
  if (path.empty() || Syscalls::ReadLink(path.c_str(), target) != 0) return std::nullopt;
  return target;
}

}  // namespace tesmarin
