#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the user typed after tesmarin-cli, checked for form only: the engine checks the
// files and sizes, with the same messages as the window.
struct CommandLine {
  enum class Command { Split, Join, Verify, Repair, Help, Version, Wrong };

  Command command = Command::Wrong;
  // The operands after the command word: FILE and SIZE (or FILE alone with --pieces)
  // for split, PIECE and OUTPUT for join, PIECE for verify and repair. FILE "-" is
  // standard input, OUTPUT "-" standard output.
  std::vector<std::string> operands;
  // SIZE as the engine takes it, in kilobytes: a preset's or a unit's value in decimal,
  // or the text as typed.
  std::string sizeText;
  bool yes = false;
  bool checksum = false;
  bool preserve = false;   // --preserve, which writes the list too
  bool quiet = false;       // --quiet, -q
  bool porcelain = false;   // --porcelain
  bool verifyWritten = false;  // --verify-written
  bool fromMedium = false;     // --from-medium
  std::string into;         // --into DIR
  std::string name;         // --name NAME
  std::int64_t pieces = 0;  // --pieces N
  int recovery = 0;         // --recovery N
  std::string problem;      // what is wrong, for Command::Wrong

  // split - SIZE: the source is standard input.
  bool FromStandardInput() const;
  // join PIECE -: the set goes to standard output.
  bool ToStandardOutput() const;

  static CommandLine Parse(int argc, const char* const* argv);
  static const char* Usage();
  // The line after a usage error's, pointing to the help.
  static const char* TryHelp();
};
