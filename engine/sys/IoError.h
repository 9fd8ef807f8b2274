#pragma once

#include <string>

#include "engine/sys/EngineError.h"

namespace tesmarin {

// A failed file operation. The text follows the classic run-time library's wording,
// chosen from the errno value; the path lets ENOENT tell a missing file from a
// missing folder.
class IoError : public EngineError {
 public:
  IoError(int err, const std::string& path);

  // The text for errno err on path, without the final period.
  static std::string TextFor(int err, const std::string& path);
};

}  // namespace tesmarin
