#include "engine/sys/IoError.h"

#include <cerrno>

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

namespace {

// ENOENT for a path whose folder exists means the file itself is missing; when the
// folder is missing (or is no folder) the name as a whole is unusable.
bool FolderExists(const std::string& path) {
  const std::string dir = PathRules::FolderOrDot(PathRules::Directory(path));
  const auto facts = FileQueries::Stat(dir);
  return facts && facts->IsFolder();
}

}  // namespace

IoError::IoError(int err, const std::string& path)
    : EngineError(TextFor(err, path)), err_(err), path_(path) {}

bool IoError::Full() const {
#ifdef EDQUOT
  if (err_ == EDQUOT) return true;
#endif
  return err_ == ENOSPC;
}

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
#ifdef EDQUOT  // a quota, where the system keeps them apart from a full disk
    case EDQUOT:
#endif
      return "Disk full";
    default:
      return "I/O error " + std::to_string(err);
  }
}

}  // namespace tesmarin
