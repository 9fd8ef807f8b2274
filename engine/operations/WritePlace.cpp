#include "engine/operations/WritePlace.h"

#include <cerrno>

#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

std::string WritePlace::FolderProblem(const std::string& folder) {
  const std::string shown = PathRules::FolderOrDot(folder);
  const auto facts = FileQueries::Stat(shown);
  if (!facts) {
    if (errno == ENOENT) return texts::FolderMissing(shown);
    if (errno == ENOTDIR) return texts::NotAFolder(shown);
    return {};
  }
  if (!facts->IsFolder()) return texts::NotAFolder(shown);
  // Root may write where the mode says no, but not onto read-only media: the system knows.
  if (!FileQueries::MayWrite(shown)) return texts::FolderNotWritable(shown);
  // A FUSE filesystem that does not answer the question of permission lets it pass,
  // mounted read-only or not; the mount's own flag says it, before its free space of 0 is
  // taken for a full disk.
  if (const auto medium = FileQueries::Folder(shown); medium && medium->readOnly)
    return texts::FolderNotWritable(shown);
  return {};
}

std::string WritePlace::OutputProblem(const std::string& path) {
  if (const auto facts = FileQueries::Stat(path); facts && facts->IsFolder())
    return texts::OutputIsFolder(path);
  return FolderProblem(PathRules::Directory(path));
}

}  // namespace tesmarin
