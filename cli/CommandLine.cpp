/*
 * Turns the program's arguments into a CommandLine value that main can act on, and supplies the
 * usage text. Parse makes one pass that sorts the arguments into options, stored at once, and
 * plain words. After the pass the first word picks the command, the rest become its operands, and
 * the options are checked against that command, so options may stand before or after the words.
 * The first problem found ends parsing with Command::Wrong and a message.
 */
#include "CommandLine.h"

#include <charconv>

#include "engine/api/Tr.h"

using tesmarin::Fill;
using tesmarin::Tr;

// The adjacent literals form one string, so Tr gets the whole text at once. The exit statuses it
// lists are main's kOk, kRefused, kUsage and kCancelled, and the two must change together.
const char* CommandLine::Usage() {
  // In English from the start, in every locale that has no catalogue for it.
  return Tr(
      "usage: tesmarin-cli split FILE SIZE_KB [--into DIR] [--checksum] [--recovery N] [--yes]\n"
      "       tesmarin-cli split FILE --pieces N [--into DIR] [--checksum] [--recovery N] [--yes]\n"
      "       tesmarin-cli join PIECE OUTPUT [--yes]\n"
      "       tesmarin-cli verify PIECE\n"
      "       tesmarin-cli repair PIECE\n"
      "       tesmarin-cli --help | --version\n"
      "\n"
      "split      cuts FILE into FILE.dp0, FILE.dp1, ... of SIZE_KB kilobytes each.\n"
      "  --pieces N  instead of SIZE_KB: the smallest size that gives at most N pieces.\n"
      "  --into DIR  writes the pieces into DIR instead of beside FILE.\n"
      "  --checksum  also writes FILE.dp.sha256, which sha256sum -c can check.\n"
      "  --recovery N  also writes recovery pieces FILE.dpr0, FILE.dpr1, ...: any N\n"
      "              pieces of the set may then be lost or damaged and it still joins.\n"
      "  --yes       answers Yes when FILE is read-only.\n"
      "join       writes the set that PIECE belongs to (normally FILE.dp0) into OUTPUT,\n"
      "           after checking that no piece is missing, cut short or damaged; with\n"
      "           recovery pieces, it rebuilds what is lost, leaving the pieces as they are.\n"
      "  --yes       answers Yes when the set may lack its last piece.\n"
      "verify     checks the set that PIECE belongs to, piece by piece, writing nothing.\n"
      "repair     rebuilds the lost or damaged pieces of the set that PIECE belongs to\n"
      "           (a piece or a recovery piece) in place, from its recovery pieces.\n"
      "--help     shows this text; --version the program's version.\n"
      "\n"
      "Exit status: 0 done (verify: the set is whole), 1 refused, failed, answered No or\n"
      "not whole, 2 wrong usage, 130 cancelled. Use -- before a name that starts with \"-\".\n");
}

CommandLine CommandLine::Parse(int argc, const char* const* argv) {
  CommandLine line;
  std::vector<std::string> words;
  bool optionsEnded = false;
  bool piecesGiven = false;
  bool recoveryGiven = false;
  // Returns a copy of line as filled so far with the command replaced, so a check that fails after
  // Command::Split was set still reports Command::Wrong.
  const auto wrong = [&line](std::string problem) {
    line.command = Command::Wrong;
    line.problem = std::move(problem);
    return line;
  };
  // An option's value: the next argument, or what follows "=".
  const auto valueOf = [&](const std::string& arg, const std::string& name, int& i,
                           std::string& value) {
    if (arg == name) {
      // The option was the last argument, so there is no value to take.
      if (i + 1 == argc) return false;
      // Moving the caller's index on keeps the loop from reading the value again as an operand.
      value = argv[++i];
    } else {
      value = arg.substr(name.size() + 1);
    }
    // An empty value counts as none, so "--into=" fails like a bare "--into" at the end.
    return !value.empty();
  };
  const auto is = [](const std::string& arg, const std::string& name) {
    // The "=" is part of the comparison, so "--into=out" matches while "--intox" ends up as an
    // unknown option.
    return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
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
      // From here on each argument is a word: "split -- --a 10" gives the operands "--a" and "10",
      // and a second "--" would be a word too.
      optionsEnded = true;
    } else if (arg == "--help") {
      line.command = Command::Help;
      return line;
    } else if (arg == "--version") {
      line.command = Command::Version;
      return line;
    } else if (arg == "--yes") {
      line.yes = true;
    } else if (arg == "--checksum") {
      line.checksum = true;
    } else if (is(arg, "--into")) {
      if (!valueOf(arg, "--into", i, line.into)) return wrong(Tr("--into needs a folder"));
    } else if (is(arg, "--pieces")) {
      std::string value;
      const bool given = valueOf(arg, "--pieces", i, value);
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), line.pieces);
      // The end test refuses trailing text: "12k" parses as 12 but stops at the "k". A number too
      // large for the field is caught through ec.
      if (!given || ec != std::errc() || end != value.data() + value.size() || line.pieces < 1)
        return wrong(Tr("--pieces needs a whole number of at least 1"));
      piecesGiven = true;
    } else if (is(arg, "--recovery")) {
      // The range is the engine's to check, with the window's message; here only the form.
      std::string value;
      const bool given = valueOf(arg, "--recovery", i, value);
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), line.recovery);
      if (!given || ec != std::errc() || end != value.data() + value.size() || line.recovery < 0)
        return wrong(Tr("--recovery needs a whole number of at least 0"));
      // Recorded separately, because "--recovery 0" leaves the number at its default and could not
      // be told from an absent option.
      recoveryGiven = true;
    } else {
      return wrong(Fill(Tr("unknown option %s"), {arg}));
    }
  }
  if (words.empty()) return wrong(Tr("no command"));
  const std::string command = words.front();
  line.operands.assign(words.begin() + 1, words.end());
  // The folder needs no flag of its own, since valueOf refuses an empty one.
  const bool splitOnly = !line.into.empty() || line.checksum || piecesGiven || recoveryGiven;
  if (command == "split") {
    line.command = Command::Split;
    // main reads operands[0] and operands[1] without checking, so these counts keep it in range.
    // "split a.bin --pieces 4" leaves one operand, because the 4 was taken as the option's value.
    if (line.operands.size() != (piecesGiven ? 1u : 2u))
      return wrong(piecesGiven ? Tr("split with --pieces takes FILE alone")
                               : Tr("split takes FILE and SIZE_KB"));
  } else if (command == "join") {
    line.command = Command::Join;
    if (line.operands.size() != 2) return wrong(Tr("join takes PIECE and OUTPUT"));
    // --yes is not part of splitOnly, so join accepts it.
    if (splitOnly) return wrong(Tr("--into, --pieces, --checksum and --recovery belong to split"));
  } else if (command == "verify") {
    line.command = Command::Verify;
    if (line.operands.size() != 1) return wrong(Tr("verify takes PIECE"));
    if (splitOnly || line.yes) return wrong(Tr("verify takes no options"));
  } else if (command == "repair") {
    line.command = Command::Repair;
    if (line.operands.size() != 1) return wrong(Tr("repair takes PIECE"));
    if (splitOnly || line.yes) return wrong(Tr("repair takes no options"));
  } else {
    return wrong(Fill(Tr("unknown command %s"), {command}));
  }
  return line;
}
