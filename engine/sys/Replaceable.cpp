#include "engine/sys/Replaceable.h"

#include <cerrno>
#include <climits>

#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"
#include "engine/sys/EngineError.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"

namespace tesmarin {

std::optional<struct stat> Replaceable::Check(const std::string& path, const SharedFolder& folder) {
  if (PathRules::FileName(path).size() > NAME_MAX || path.size() >= PATH_MAX)
    throw IoError(ENAMETOOLONG, path);
  // The name itself first: in a shared folder its owner matters, not its target's. Only a
  // link costs a second look.
  auto old = FileQueries::LinkStat(path);
  if (!old) return std::nullopt;
  if (!folder.MayReplace(*old)) throw EngineError(OthersName(path));
  if (S_ISLNK(old->st_mode)) {
    old = FileQueries::Stat(path);
    if (!old) return std::nullopt;
  }
  if (S_ISDIR(old->st_mode)) throw IoError(EISDIR, path);
  if (!S_ISREG(old->st_mode) || (old->st_mode & 0222) == 0) throw IoError(EACCES, path);
  return old;
}

std::string Replaceable::OthersName(const std::string& path) {
  return texts::OthersNameInSharedFolder(PathRules::FileName(path));
}

}  // namespace tesmarin
