#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the user typed after tesmarin-cli, checked for form only: the engine checks the
// files and sizes, with the same messages as the window.
struct CommandLine {
  enum class Command { Split, Join, Verify, Repair, Help, Version, Wrong };

  Command command = Command::Wrong;
  // The operands after the command word: FILE and SIZE_KB (or FILE alone with --pieces)
  // for split, PIECE and OUTPUT for join, PIECE for verify and repair.
  std::vector<std::string> operands;
  bool yes = false;
  bool checksum = false;
  std::string into;         // --into DIR
  std::int64_t pieces = 0;  // --pieces N
  int recovery = 0;         // --recovery N
  std::string problem;      // what is wrong, for Command::Wrong

  static CommandLine Parse(int argc, const char* const* argv);
  static const char* Usage();
};
