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

  // The errno, and the file as the run named it: a command line names the file in its
  // message, and tells a reader that went away (EPIPE) from a failure.
  int Err() const { return err_; }
  const std::string& Path() const { return path_; }
  // Whether the medium is full: no room left, or none left to this user.
  [[nodiscard]] bool Full() const;

  // The text for errno err on path, without the final period.
  static std::string TextFor(int err, const std::string& path);

 private:
  int err_;
  std::string path_;
};

}  // namespace tesmarin
