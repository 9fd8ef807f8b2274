#pragma once

#include <string>

namespace tesmarin::testing {

// The few ways the tests' media run the system's tools (mkfs, losetup, mount, FUSE
// programs) through the shell.
class ShellCommand {
 public:
  // Whether tool is on the PATH.
  static bool Found(const std::string& tool);
  // The first line that command prints, or "".
  static std::string FirstLine(const std::string& command);
  // Runs command, its output discarded; false on failure, with why set to say which.
  static bool Quietly(const std::string& command, std::string& why);
};

}  // namespace tesmarin::testing
