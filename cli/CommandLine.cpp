/*
 * Turns the program's arguments into a CommandLine that is either ready to run or marked Wrong
 * with the text of the problem. Parse works in two passes: the first sorts the arguments into
 * options, stored at once, and words; the second takes the first word as the command and checks
 * the operands and options against it. A typed SIZE goes through SizeText, which uses UnitBytes
 * for suffixes and hands back decimal kilobytes or the text as typed. The two stream queries read
 * the command and operands, so Parse sets both before it calls them.
 */
#include "CommandLine.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "engine/api/PieceSize.h"
#include "engine/api/SizePresets.h"
#include "engine/api/Tr.h"

using tesmarin::Fill;
using tesmarin::Tr;

namespace {

// The units GNU split takes after a number, and the bytes each stands for: K, M, G, T, P
// and E (also k and m, and with "iB") are powers of 1024, the same with "B" powers of 1000.
std::optional<std::uint64_t> UnitBytes(std::string_view unit) {
  // The position in this string is the exponent less one, so the order of the letters matters.
  static constexpr std::string_view kLetters = "KMGTPE";
  // The longest suffix is a letter plus "iB". An empty one has to leave here, before front() reads
  // its first character.
  if (unit.empty() || unit.size() > 3) return std::nullopt;
  char letter = unit.front();
  // Other lower-case letters stay as they are and are not found below, so "10m" is taken and "10g"
  // is refused.
  if (letter == 'k' || letter == 'm') letter = static_cast<char>(letter - 'a' + 'A');
  const std::size_t power = kLetters.find(letter);
  if (power == std::string_view::npos) return std::nullopt;
  const std::string_view rest = unit.substr(1);
  std::uint64_t base = 1024;
  if (rest == "B") {
    base = 1000;
  } else if (!rest.empty() && rest != "iB") {
    // The rest is matched exactly: "Mi" and "Mb" end here, while "M" and "MiB" keep the base of
    // 1024.
    return std::nullopt;
  }
  std::uint64_t bytes = 1;
  // Runs power + 1 times: M is at index 1, so 1024 * 1024 = 1048576. The largest case, E, gives
  // 2^60, which still fits in 64 bits.
  for (std::size_t i = 0; i <= power; ++i) bytes *= base;
  return bytes;
}

// SIZE as the engine takes it, or nothing after naming the problem: a preset by name, a
// number of bytes with a unit (a whole number of kilobytes), or anything the window's
// size field takes, which goes to the engine as typed (a size out of range, or too
// small, is the engine's to refuse, in the window's words).
std::optional<std::string> SizeText(const std::string& size, std::string& problem) {
  // Presets come first because their names start with a letter, which the number-and-unit path
  // below refuses.
  if (const tesmarin::SizePreset* preset = tesmarin::FindSizePreset(size))
    return std::to_string(preset->kilobytes);
  if (size.empty() || tesmarin::PieceSize::IsNumber(size)) return size;
  const std::size_t digits = size.find_first_not_of("0123456789");
  // A unit with no number before it, such as "MB", is refused without looking further. In "1.5G"
  // the digits end after the 1, and ".5G" is no unit, so fractions are refused as well.
  const std::optional<std::uint64_t> unit =
      digits == 0 ? std::nullopt : UnitBytes(std::string_view(size).substr(digits));
  if (!unit) {
    problem = Fill(Tr("invalid size %s"), {size});
    return std::nullopt;
  }
  std::uint64_t count = 0;
  // When the digits exceed 64 bits, count keeps its 0 and ec alone tells, so ec is tested first.
  // The division then catches a product that would wrap round: for "16E" the limit is 15, so the
  // ten zeros are appended to "16" instead of multiplying.
  const auto [end, ec] = std::from_chars(size.data(), size.data() + digits, count);
  // More bytes than 64 bits hold is far beyond the largest piece: the engine says so.
  if (ec != std::errc() || count > std::numeric_limits<std::uint64_t>::max() / *unit)
    return std::string(size.data(), digits) + "0000000000";
  const std::uint64_t bytes = count * *unit;
  // "128KB" is 128000 bytes and passes as 125; "100KB" is 100000 bytes, leaves a remainder of 672
  // and is refused. Rounding would silently give pieces of another size than the one typed.
  if (bytes % 1024 != 0) {
    problem = Fill(Tr("size %s is not a whole number of kilobytes"), {size});
    return std::nullopt;
  }
  return std::to_string(bytes / 1024);
}

// A name that standard input's pieces can be named after: a file name, no path.
bool IsFileName(const std::string& name) {
  // "." and ".." contain no slash, so they need tests of their own.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

// A bare "-" counts as standard input even after "--", because the operands do not record where
// the options ended.
bool CommandLine::FromStandardInput() const {
  return command == Command::Split && !operands.empty() && operands.front() == "-";
}

// The count matters: in "join -" the last operand is PIECE, not OUTPUT.
bool CommandLine::ToStandardOutput() const {
  return command == Command::Join && operands.size() == 2 && operands.back() == "-";
}

// Nothing ties this text to Parse, so an option or a rule that changes there has to be changed
// here by hand.
const char* CommandLine::Usage() {
  // In English from the start, in every locale that has no catalogue for it.
  return Tr(
      "usage: tesmarin-cli split FILE SIZE [--into DIR] [--checksum] [--preserve]\n"
      "                          [--recovery N] [--verify-written] [--yes] [-q]\n"
      "       tesmarin-cli split FILE --pieces N [the same options]\n"
      "       tesmarin-cli split - SIZE --name NAME [--into DIR] [--checksum] [-q]\n"
      "       tesmarin-cli join PIECE OUTPUT|- [--verify-written] [--yes] [-q]\n"
      "       tesmarin-cli verify PIECE [--from-medium] [--porcelain] [-q]\n"
      "       tesmarin-cli repair PIECE [-q]\n"
      "       tesmarin-cli --help | --version\n"
      "\n"
      "split      cuts FILE into FILE.dp0, FILE.dp1, ... of SIZE each. SIZE is kilobytes\n"
      "           (of 1024 bytes), or a number with a unit: K, M, G, T (powers of 1024) or\n"
      "           KB, MB, GB, TB (powers of 1000, a whole number of kilobytes), or the\n"
      "           largest piece that fits: fat32 (a file on FAT32), cd, dvd, bd (a CD-R, a\n"
      "           DVD+-R, a BD-R of 25 GB), mail25, mail10 (a mail of 25 MB, 10 MB).\n"
      "  --pieces N  instead of SIZE: the smallest size that gives at most N pieces.\n"
      "  --into DIR  writes the pieces into DIR instead of beside FILE.\n"
      "  --checksum  also writes FILE.dp.sha256, which sha256sum -c can check.\n"
      "  --preserve  records FILE's modification time and mode in FILE.dp.sha256 (so it\n"
      "              implies --checksum) and in the recovery pieces, for join to give back.\n"
      "  --recovery N  also writes recovery pieces FILE.dpr0, FILE.dpr1, ...: any N\n"
      "              pieces of the set may then be lost or damaged and it still joins.\n"
      "  --verify-written  once the pieces are in place, reads every file written back\n"
      "              from its medium, not from memory, and compares it with what was\n"
      "              written: a stick that holds less than it claims shows there.\n"
      "  --yes       answers Yes when FILE is read-only.\n"
      "  - (FILE)    reads standard input to its end into NAME.dp0, NAME.dp1, ... (--name\n"
      "              NAME), in DIR or the current folder. --pieces, --recovery and\n"
      "              --preserve need what a stream does not tell.\n"
      "join       writes the set that PIECE belongs to (normally FILE.dp0) into OUTPUT,\n"
      "           after checking that no piece is missing, cut short or damaged; with\n"
      "           recovery pieces, it rebuilds what is lost, leaving the pieces as they are.\n"
      "           OUTPUT gets back the time and mode that split --preserve recorded.\n"
      "  - (OUTPUT)  writes the set to standard output, after all the checks it can make\n"
      "              before the first byte.\n"
      "  --verify-written  reads OUTPUT back from its medium, as split does.\n"
      "  --yes       answers Yes when the set may lack its last piece.\n"
      "verify     checks the set that PIECE belongs to, piece by piece, writing nothing.\n"
      "  --from-medium  reads every file of the set from its medium, not from memory\n"
      "              (after a copy onto a stick, say).\n"
      "  --porcelain  one line per piece for scripts, in every language: name, length and\n"
      "              ok, missing, truncated, overgrown, damaged or unlisted, by tabs.\n"
      "repair     rebuilds the lost or damaged pieces of the set that PIECE belongs to\n"
      "           (a piece or a recovery piece) in place, from its recovery pieces.\n"
      "-q, --quiet  prints nothing but errors.\n"
      "--help     shows this text; --version the program's version.\n"
      "\n"
      "Messages go to standard output, refusals and errors to standard error. Exit status:\n"
      "0 done (verify: the set is whole), 1 refused, failed, answered No or not whole,\n"
      "2 wrong usage, 128 + N stopped by signal N (130: Ctrl+C). Use -- before a name that\n"
      "starts with \"-\".\n");
}

const char* CommandLine::TryHelp() {
  return Tr("Try 'tesmarin-cli --help'.");
}

// The first decisive argument wins. "bogus --help" shows the help, since the command word is
// looked at after the loop, but "--bogus --help" is an error. When an option with a value is
// repeated, the last value stays.
CommandLine CommandLine::Parse(int argc, const char* const* argv) {
  CommandLine line;
  std::vector<std::string> words;
  bool optionsEnded = false;
  bool piecesGiven = false;
  // Kept apart from the value: "--recovery 0" leaves line.recovery at its default, yet it must
  // still be refused for join, verify and repair.
  bool recoveryGiven = false;
  bool nameGiven = false;
  // Overwrites a command that was already set and returns a copy of the line, so callers can
  // return the result directly.
  const auto wrong = [&line](std::string problem) {
    line.command = Command::Wrong;
    line.problem = std::move(problem);
    return line;
  };
  // An option's value: the next argument, or what follows "=".
  const auto valueOf = [&](const std::string& arg, const std::string& name, int& i,
                           std::string& value) {
    if (arg == name) {
      if (i + 1 == argc) return false;
      // Moves the caller's loop index on, so the value is not read again as an argument. It is
      // taken whatever it looks like: "--into --yes" names a folder "--yes".
      value = argv[++i];
    } else {
      // Skips the name and the "=", which the caller's test with is() has already established:
      // "--into=out" is cut at 7 and gives "out".
      value = arg.substr(name.size() + 1);
    }
    // An empty value counts as missing, so "--into=" is refused like "--into" at the end of the
    // line.
    return !value.empty();
  };
  // The "=" belongs to the comparison, so "--intox" does not pass for "--into" and is reported as
  // unknown.
  const auto is = [](const std::string& arg, const std::string& name) {
    return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The short options have to be tested before the branch for words, which takes whatever does
    // not start with "--".
    if (!optionsEnded && arg == "-h") {
      line.command = Command::Help;
      return line;
    }
    if (!optionsEnded && arg == "-q") {
      line.quiet = true;
    } else if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      // Anything else that is no option is a name or a size, even with a leading "-".
      words.push_back(arg);
    } else if (arg == "--") {
      // From here on every argument is a word: "split -- --odd 10M" splits a file named "--odd".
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
    } else if (arg == "--preserve") {
      line.preserve = true;
    } else if (arg == "--quiet") {
      line.quiet = true;
    } else if (arg == "--porcelain") {
      line.porcelain = true;
    } else if (arg == "--verify-written") {
      line.verifyWritten = true;
    } else if (arg == "--from-medium") {
      line.fromMedium = true;
    } else if (is(arg, "--into")) {
      if (!valueOf(arg, "--into", i, line.into)) return wrong(Tr("--into needs a folder"));
    } else if (is(arg, "--name")) {
      // The name is checked only once a value has been read.
      if (!valueOf(arg, "--name", i, line.name) || !IsFileName(line.name))
        return wrong(Tr("--name needs a file name without a folder"));
      nameGiven = true;
    } else if (is(arg, "--pieces")) {
      std::string value;
      const bool given = valueOf(arg, "--pieces", i, value);
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), line.pieces);
      // The test of end refuses trailing text such as "12x". A minus sign does parse, so the lower
      // bound is what stops "-1". With no value at all, the empty range has already failed in
      // from_chars.
      if (!given || ec != std::errc() || end != value.data() + value.size() || line.pieces < 1)
        return wrong(Tr("--pieces needs a whole number of at least 1"));
      piecesGiven = true;
    } else if (is(arg, "--recovery")) {
      // The range is the engine's to check, with the window's message; here only the form.
      std::string value;
      const bool given = valueOf(arg, "--recovery", i, value);
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), line.recovery);
      // Zero is accepted here, unlike for --pieces; a number too large for an int fails through
      // ec.
      if (!given || ec != std::errc() || end != value.data() + value.size() || line.recovery < 0)
        return wrong(Tr("--recovery needs a whole number of at least 0"));
      recoveryGiven = true;
    } else {
      return wrong(Fill(Tr("unknown option %s"), {arg}));
    }
  }
  // Also guards front() and begin() + 1 below, which need at least one word.
  if (words.empty()) return wrong(Tr("no command"));
  const std::string command = words.front();
  line.operands.assign(words.begin() + 1, words.end());
  // Leaves out --yes, --verify-written, --from-medium and --porcelain, each of which some other
  // command accepts, so the branches below test those singly.
  const bool splitOnly = !line.into.empty() || line.checksum || line.preserve || piecesGiven ||
                         recoveryGiven || nameGiven;
  if (command == "split") {
    // Set before the checks, because FromStandardInput answers false for any other command.
    line.command = Command::Split;
    // "split - --pieces 3 --name x" has the right number of operands, so the count below would let
    // it through.
    if (!line.operands.empty() && line.operands.front() == "-" && (piecesGiven || recoveryGiven))
      return wrong(
          Tr("--pieces and --recovery need the length of FILE, which standard input does not "
             "tell"));
    // Without --pieces this guarantees operands[1], which is read below as SIZE.
    if (line.operands.size() != (piecesGiven ? 1u : 2u))
      return wrong(piecesGiven ? Tr("split with --pieces takes FILE alone")
                               : Tr("split takes FILE and SIZE"));
    if (line.FromStandardInput()) {
      if (!nameGiven) return wrong(Tr("split - needs --name NAME for the pieces"));
      if (line.preserve)
        return wrong(
            Tr("--preserve needs the time and mode of FILE, which standard input has not"));
      if (line.verifyWritten)
        return wrong(Tr("--verify-written reads files back, and standard input is none"));
    } else if (nameGiven) {
      return wrong(Tr("--name names the pieces of standard input (split - SIZE --name NAME)"));
    }
    if (!piecesGiven) {
      std::string problem;
      const std::optional<std::string> size = SizeText(line.operands[1], problem);
      // SizeText fills problem whenever it returns nothing, so the message is never empty here.
      if (!size) return wrong(problem);
      line.sizeText = *size;
    }
    if (line.porcelain) return wrong(Tr("--porcelain belongs to verify"));
    if (line.fromMedium) return wrong(Tr("--from-medium belongs to verify"));
    // The list carries them.
    if (line.preserve) line.checksum = true;
  } else if (command == "join") {
    line.command = Command::Join;
    if (line.operands.size() != 2) return wrong(Tr("join takes PIECE and OUTPUT"));
    if (splitOnly)
      return wrong(
          Tr("--into, --name, --pieces, --checksum, --preserve and --recovery belong to split"));
    if (line.porcelain) return wrong(Tr("--porcelain belongs to verify"));
    if (line.fromMedium) return wrong(Tr("--from-medium belongs to verify"));
    // Needs the command and both operands in place, or ToStandardOutput would answer false and let
    // the pair through.
    if (line.verifyWritten && line.ToStandardOutput())
      return wrong(Tr("--verify-written reads OUTPUT back, and standard output is no file"));
  } else if (command == "verify") {
    line.command = Command::Verify;
    if (line.operands.size() != 1) return wrong(Tr("verify takes PIECE"));
    if (splitOnly || line.yes || line.verifyWritten)
      return wrong(Tr("verify takes only --from-medium, --porcelain and --quiet"));
  } else if (command == "repair") {
    line.command = Command::Repair;
    if (line.operands.size() != 1) return wrong(Tr("repair takes PIECE"));
    if (splitOnly || line.yes || line.porcelain || line.verifyWritten || line.fromMedium)
      return wrong(Tr("repair takes only --quiet"));
  } else {
    return wrong(Fill(Tr("unknown command %s"), {command}));
  }
  return line;
}
