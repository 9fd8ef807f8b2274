#include "CommandLine.h"

namespace {

constexpr char kUsage[] =
    "usage: tesmarin-cli split FILE SIZE_KB [--into DIR] [--yes]\n"
    "       tesmarin-cli join PIECE OUTPUT\n"
    "       tesmarin-cli --help | --version\n"
    "\n"
    "split      cuts FILE into FILE.dp0, FILE.dp1, ... of SIZE_KB kilobytes each.\n"
    "  --into DIR  writes the pieces into DIR instead of beside FILE.\n"
    "  --yes       answers Yes when FILE is read-only.\n"
    "join       writes the set that PIECE belongs to (normally FILE.dp0) into OUTPUT.\n"
    "--help     shows this text; --version the program's version.\n"
    "\n"
    "Exit status: 0 done, 1 refused, failed or answered No, 2 wrong usage, 130 cancelled.\n"
    "Use -- before a name that starts with \"-\".\n";

}  // namespace

const char* CommandLine::Usage() {
  return kUsage;
}

CommandLine CommandLine::Parse(int argc, const char* const* argv) {
  CommandLine line;
  std::vector<std::string> words;
  bool optionsEnded = false;
  const auto wrong = [&line](std::string problem) {
    line.command = Command::Wrong;
    line.problem = std::move(problem);
    return line;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && arg == "-h") {
      line.command = Command::Help;
      return line;
    }
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      // Anything that is no option is a name or a size, even with a leading "-".
      words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      line.command = Command::Help;
      return line;
    } else if (arg == "--version") {
      line.command = Command::Version;
      return line;
    } else if (arg == "--yes") {
      line.yes = true;
    } else if (arg == "--into" || arg.compare(0, 7, "--into=") == 0) {
      if (arg == "--into") {
        if (++i == argc) return wrong("--into needs a folder");
        line.into = argv[i];
      } else {
        line.into = arg.substr(7);
      }
      if (line.into.empty()) return wrong("--into needs a folder");
    } else {
      return wrong("unknown option " + arg);
    }
  }
  if (words.empty()) return wrong("no command");
  const std::string command = words.front();
  line.operands.assign(words.begin() + 1, words.end());
  if (command == "split") {
    line.command = Command::Split;
    if (line.operands.size() != 2) return wrong("split takes FILE and SIZE_KB");
  } else if (command == "join") {
    line.command = Command::Join;
    if (line.operands.size() != 2) return wrong("join takes PIECE and OUTPUT");
    if (!line.into.empty()) return wrong("--into belongs to split");
  } else {
    return wrong("unknown command " + command);
  }
  return line;
}
