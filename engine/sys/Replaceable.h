#pragma once

#include <optional>
#include <string>

#include "engine/sys/FileFacts.h"
#include "engine/sys/SharedFolder.h"

namespace tesmarin {

// The checks before a run writes a new file under a name: refuse what creating over the
// old file would have refused, before any byte is copied.
class Replaceable {
 public:
  // Throws IoError when the name is too long ("Invalid filename"), is a folder, or is an
  // old file that cannot be replaced: read-only, or a device, FIFO or socket, where a new
  // plain file would take the place of the node itself ("File access denied"). Throws
  // EngineError (OthersName) when folder is shared and the name is someone else's, as the
  // kernel refuses to create over it. Answers the old file's facts (through links) when
  // there is one, so the new file can keep its mode and owner.
  [[nodiscard]] static std::optional<FileFacts> Check(const std::string& path,
                                                      const SharedFolder& folder = {});
  // The name is someone else's in a shared folder: the user's message.
  [[nodiscard]] static std::string OthersName(const std::string& path);
};

}  // namespace tesmarin
