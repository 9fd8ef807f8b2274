#include "engine/operations/WritePlace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"

namespace tesmarin {

std::string WritePlace::FolderProblem(const std::string& folder) {
  const std::string shown = PathRules::FolderOrDot(folder);
  struct stat st {};
  if (::stat(shown.c_str(), &st) != 0) {
    if (errno == ENOENT) return texts::FolderMissing(shown);
    if (errno == ENOTDIR) return texts::NotAFolder(shown);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return texts::NotAFolder(shown);
  // Root may write where the mode says no, but not onto read-only media: access() knows.
  if (::access(shown.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES))
    return texts::FolderNotWritable(shown);
  // A FUSE filesystem that does not answer access() passes it, mounted read-only or not;
  // the mount's own flag says it, before its free space of 0 is taken for a full disk.
  struct statvfs fs {};
  if (::statvfs(shown.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0)
    return texts::FolderNotWritable(shown);
  return {};
}

std::string WritePlace::OutputProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return texts::OutputIsFolder(path);
  return FolderProblem(PathRules::Directory(path));
}

}  // namespace tesmarin
