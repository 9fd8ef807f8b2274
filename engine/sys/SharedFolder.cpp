/*
 * Applies the rules of shared folders to a status the caller already has, and resolves output
 * links by them. A snapshot of the folder supplies the sharing flag and the owner that the
 * permission checks compare with. The link walk takes a new snapshot for each link, since a chain
 * may cross folders.
 */
#include "engine/sys/SharedFolder.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"

namespace tesmarin {

SharedFolder SharedFolder::Of(const std::string& folder) {
  SharedFolder shared;
  const auto st = FileQueries::Stat(PathRules::FolderOrDot(folder));
  if (!st) return shared;
  // Both bits are needed: mode 1777 is shared, 0777 and 1755 are not.
  shared.shared_ = S_ISDIR(st->st_mode) && (st->st_mode & S_ISVTX) && (st->st_mode & S_IWOTH);
  shared.owner_ = st->st_uid;
  return shared;
}

bool SharedFolder::OwnedByUsOrFolder(uid_t owner) const {
  return owner == ::geteuid() || owner == owner_;
}

bool SharedFolder::MayFollow(const struct stat& link) const {
  return !shared_ || !S_ISLNK(link.st_mode) || OwnedByUsOrFolder(link.st_uid);
}

bool SharedFolder::MayReplace(const struct stat& entry) const {
  return !shared_ || OwnedByUsOrFolder(entry.st_uid);
}

std::optional<std::string> SharedFolder::FollowLinks(const std::string& path) {
  std::string at = path;
  // The kernel's own limit of links in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    const auto st = FileQueries::LinkStat(at);
    // A name that cannot be looked at ends the walk too, so a dangling link answers its missing
    // target.
    if (!st || !S_ISLNK(st->st_mode)) return at;
    if (!Of(PathRules::Directory(at)).MayFollow(*st)) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    // A result that fills the buffer may have been cut off, so it is refused.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) throw IoError(EINVAL, at);
    target.resize(static_cast<std::size_t>(n));
    at = target[0] == '/' ? target : PathRules::Within(PathRules::Directory(at), target);
  }
  throw IoError(ELOOP, path);
}

}  // namespace tesmarin
