#include "engine/sys/Replaceable.h"

#include <cerrno>
#include <climits>

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"

namespace tesmarin {

std::optional<struct stat> Replaceable::Check(const std::string& path) {
  if (PathRules::FileName(path).size() > NAME_MAX || path.size() >= PATH_MAX)
    throw IoError(ENAMETOOLONG, path);
  const auto old = FileQueries::Stat(path);
  if (!old) return std::nullopt;
  if (S_ISDIR(old->st_mode)) throw IoError(EISDIR, path);
  if (!S_ISREG(old->st_mode) || (old->st_mode & 0222) == 0) throw IoError(EACCES, path);
  return old;
}

}  // namespace tesmarin
