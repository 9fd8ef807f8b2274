/*
 * Hands command strings to the system's shell as they stand, so any quoting is up to the caller.
 */
#include "ShellCommand.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tesmarin::testing {

bool ShellCommand::Found(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ShellCommand::FirstLine(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return {};
  // Holds 255 characters and the terminator; a longer first line is cut there.
  std::array<char, 256> line{};
  // Every return closes the pipe through pclose, whose exit status is not looked at.
  if (!std::fgets(line.data(), line.size(), pipe.get())) return {};
  std::string text = line.data();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool ShellCommand::Quietly(const std::string& command, std::string& why) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
  why = "failed: " + command;
  return false;
}

}  // namespace tesmarin::testing
