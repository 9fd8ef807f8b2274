#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/sys/FileFacts.h"

namespace tesmarin {

// A folder that everyone may write and only owners may delete from (sticky and
// world-writable, like /tmp), and the rules the kernel keeps there so that one user cannot
// turn a name against another: a symbolic link is followed only when it belongs to the
// user who follows it or to the folder's owner (fs.protected_symlinks), and a file that
// someone else made first is not opened for writing by a create (fs.protected_regular).
//
// A run writes by renaming its own files over the final names, and resolves an output
// link itself, so the kernel's checks never see what it does: it asks here instead. The
// folder is looked at once, when the run starts; each name then costs only the look at it
// that the run makes anyway.
class SharedFolder {
 public:
  SharedFolder() = default;
  // One look at folder ("" for the current one). A folder that cannot be looked at is not
  // shared: the run's own calls will report it.
  [[nodiscard]] static SharedFolder Of(const std::string& folder);

  bool IsShared() const { return shared_; }
  // Whether the kernel would follow a symbolic link with these facts in this folder for us.
  [[nodiscard]] bool MayFollow(const FileFacts& link) const;
  // Whether a run may give this entry's name (its own facts, not a link's target's) our
  // data, keeping its mode and owner: not when someone other than us and the folder's
  // owner made it in a shared folder.
  [[nodiscard]] bool MayReplace(const FileFacts& entry) const;

  // Where writing to path lands, following each symbolic link only as the kernel would
  // (each link judged by its own folder); nothing when a link is one it would not follow.
  // Throws IoError on a loop.
  [[nodiscard]] static std::optional<std::string> FollowLinks(const std::string& path);

 private:
  bool OwnedByUsOrFolder(std::uint32_t owner) const;

  bool shared_ = false;
  std::uint32_t owner_ = 0;
};

}  // namespace tesmarin
