#include "engine/sys/IoError.h"

#include <sys/stat.h>

#include <cerrno>

#include "engine/api/PathRules.h"

namespace tesmarin {

namespace {

// ENOENT for a path whose folder exists means the file itself is missing; when the
// folder is missing (or is no folder) the name as a whole is unusable.
bool FolderExists(const std::string& path) {
  const std::string dir = PathRules::FolderOrDot(PathRules::Directory(path));
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

IoError::IoError(int err, const std::string& path)
    : EngineError(TextFor(err, path)), err_(err), path_(path) {}

std::string IoError::TextFor(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
      return FolderExists(path) ? "File not found" : "Invalid filename";
    case ENOTDIR:
    case ENAMETOOLONG:
      return "Invalid filename";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return "File access denied";
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(err);
  }
}

}  // namespace tesmarin
