#include "engine/sys/Replaceable.h"

#include <cerrno>

#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"
#include "engine/sys/EngineError.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

std::optional<FileFacts> Replaceable::Check(const std::string& path, const SharedFolder& folder) {
  if (PathRules::FileName(path).size() > Syscalls::LongestName() ||
      path.size() >= Syscalls::LongestPath())
    throw IoError(ENAMETOOLONG, path);
  // The name itself first: in a shared folder its owner matters, not its target's. Only a
  // link costs a second look.
  auto old = FileQueries::LinkStat(path);
  if (!old) return std::nullopt;
  if (!folder.MayReplace(*old)) throw EngineError(OthersName(path));
  if (old->IsLink()) {
    old = FileQueries::Stat(path);
    if (!old) return std::nullopt;
  }
  if (old->IsFolder()) throw IoError(EISDIR, path);
  if (!old->IsRegular() || old->ReadOnly()) throw IoError(EACCES, path);
  return old;
}

std::string Replaceable::OthersName(const std::string& path) {
  return texts::OthersNameInSharedFolder(PathRules::FileName(path));
}

}  // namespace tesmarin
