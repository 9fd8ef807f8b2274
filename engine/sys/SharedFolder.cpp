/*
 * Tells which links a run may follow and which names it may replace in a sticky, world-writable
 * folder. Of records the folder's state once, and MayFollow and MayReplace judge an entry's facts
 * against that record. FollowLinks makes a new record for each link's folder, since a chain can
 * cross folders.
 */
#include "engine/sys/SharedFolder.h"

#include <cerrno>
#include <filesystem>

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

SharedFolder SharedFolder::Of(const std::string& folder) {
  SharedFolder shared;
  const auto facts = FileQueries::Stat(PathRules::FolderOrDot(folder));
  if (!facts) return shared;
  // Both bits are needed: a folder of mode 1777 counts as shared, while 0755 or 1755 does not.
  shared.shared_ = facts->IsFolder() && (facts->mode & FileFacts::kSticky) &&
                   (facts->mode & FileFacts::kOthersWrite);
  shared.owner_ = facts->owner;
  return shared;
}

bool SharedFolder::OwnedByUsOrFolder(std::uint32_t owner) const {
  return owner == Syscalls::EffectiveUser() || owner == owner_;
}

bool SharedFolder::MayFollow(const FileFacts& link) const {
  return !shared_ || !link.IsLink() || OwnedByUsOrFolder(link.owner);
}

bool SharedFolder::MayReplace(const FileFacts& entry) const {
  return !shared_ || OwnedByUsOrFolder(entry.owner);
}

std::optional<std::string> SharedFolder::FollowLinks(const std::string& path) {
  std::string at = path;
  // The kernel's own limit of links in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    const auto facts = FileQueries::LinkStat(at);
    // A missing name ends the walk too, so a dangling link yields its target's path, not an error.
    if (!facts || !facts->IsLink()) return at;
    if (!Of(PathRules::Directory(at)).MayFollow(*facts)) return std::nullopt;
    const auto target = FileQueries::LinkTarget(at);
    if (!target || target->empty()) throw IoError(EINVAL, at);
    // Absolute as this system reads a path: "/x" here, "C:/x" or "//server/x" on Windows.
    at = std::filesystem::path(*target).is_absolute()
             ? *target
             : PathRules::Within(PathRules::Directory(at), *target);
  }
  throw IoError(ELOOP, path);
}

}  // namespace tesmarin
