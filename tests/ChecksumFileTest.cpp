// The checksum list beside a piece set: what we write must check out with sha256sum -c
// on any machine, and what sha256sum writes must read back; a list that does not name
// exactly the pieces 0..N-1 once each must be refused with the line at fault.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "NamedRow.h"
#include "TestDir.h"
#include "engine/set/ChecksumFile.h"
#include "engine/set/PieceSet.h"
#include "engine/sys/Sha256.h"

namespace tesmarin {
namespace {

using testing::TestDir;
using Problem = ChecksumFile::Problem;
using Kind = Problem::Kind;

// The argument as one word for /bin/sh, whatever it holds (newlines included).
std::string Quote(const std::string& arg) {
  // Inside single quotes the shell takes each character literally, newlines, blanks and
  // backslashes too; the one character that cannot stand there is the single quote itself.
  std::string quoted = "'";
  // A quote in the argument closes the quoted part, adds an escaped quote and opens a new part,
  // which the shell joins into one word: it's becomes 'it'\''s'. An empty argument still yields
  // '', so it stays a word of its own.
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// status is the exit code of the command, or stays -1 when the pipe could not be opened or the
// shell did not exit by itself, so a test for 0 fails in those cases too.
struct Shell {
  int status = -1;
  std::string out;
};

// Runs a command in folder with /bin/sh and collects its standard output.
Shell RunIn(const std::string& folder, const std::string& command) {
  Shell result;
  // The && keeps the command from running in the wrong folder when cd fails, and the failure then
  // shows as a nonzero status. Only the folder is quoted here: command is shell text, so callers
  // must put file names through Quote themselves, and may use redirections, whose relative paths
  // fall in folder. Standard error is not collected.
  FILE* pipe = ::popen(("cd " + Quote(folder) + " && " + command).c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  // The output is read to its end before pclose, which waits for the shell; a command with much to
  // print could otherwise be cut off. Appending by count keeps any NUL bytes.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
  // pclose returns a wait status, not an exit code, so it has to be taken apart; death by a signal
  // gives -1.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The tests compare problems through this text, so a mismatch prints every part it differs in, and
// "no problem" can be compared with a refusal in the same way.
std::string Describe(const std::optional<Problem>& p) {
  if (!p) return "no problem";
  // Indexed by the numeric value of Kind, so the names must stand in the order of the enum, and a
  // new kind needs its name here or the index runs past the table.
  static const char* const kKinds[] = {"Unreadable",  "Empty",     "Malformed",
                                       "ForeignName", "Duplicate", "Missing"};
  std::string text = kKinds[static_cast<int>(p->kind)];
  // Fields that an expected Problem leaves out are compared as well, at their default values: a
  // row that expects Missing with piece 2 also expects no line number or name to be reported.
  text += " err=" + std::to_string(p->err) + " line=" + std::to_string(p->line) +
          " piece=" + std::to_string(p->piece) + " name=\"" + p->name + "\"";
  return text;
}

std::vector<std::string> HexOf(const std::vector<Sha256::Digest>& digests) {
  std::vector<std::string> hex;
  for (const Sha256::Digest& d : digests) hex.push_back(Sha256::Hex(d));
  return hex;
}

// Takes the digests by index, so entry k of the result belongs to piece k whatever the order of
// the lines in the list.
std::vector<std::string> HexOf(const ChecksumFile::Digests& digests) {
  std::vector<std::string> hex;
  for (std::size_t k = 0; k < digests.size(); ++k) hex.push_back(Sha256::Hex(digests[k]));
  return hex;
}

// Enough pieces for every list these tests write.
constexpr std::uint64_t kPieces = 1000;

struct NameCase {
  const char* name;
  std::string source;
};

TESMARIN_ROW_PRINTS_ITS_NAME(NameCase);

class ChecksumFileAndSha256sum : public ::testing::TestWithParam<NameCase> {};

// Three pieces and the empty last one, under names that sha256sum prints as they are and
// names it has to escape; our list begins with the source's attributes, which sha256sum
// passes over.
TEST_P(ChecksumFileAndSha256sum, AgreeOnTheList) {
  const std::string& source = GetParam().source;
  TestDir dir;
  std::vector<std::string> pieces;
  std::vector<Sha256::Digest> digests;
  const FileAttributes attributes{1765804420, 123456789, 0750};
  std::string list;
  // One hasher serves the four pieces, so the loop relies on Final leaving it ready for a new
  // message; if it did not, the digests from piece 1 on would disagree with sha256sum.
  Sha256 hash;
  for (unsigned k = 0; k < 4; ++k) {
    const std::string name = source + ".dp" + std::to_string(k);
    // The bytes are read back from the file, so the digest covers what sha256sum will find on
    // disk.
    const std::string bytes = TestDir::Read(dir.MakeFile(name, k < 3 ? 3000 : 0, k + 1));
    hash.Update(bytes.data(), bytes.size());
    pieces.push_back(name);
    digests.push_back(hash.Final());
    // list holds the piece lines alone, because it is compared below with the output of sha256sum,
    // which has no attributes line.
    list += ChecksumFile::Line(digests.back(), name);
  }
  const std::string listName = PieceSet(source).ChecksumName();
  // The attributes have to come first: Read refuses such a line after a piece.
  dir.WriteText(listName, ChecksumFile::AttributesLine(attributes) + list);
  const ChecksumFile::Contents ours = ChecksumFile::Read(dir / listName, source, kPieces);
  EXPECT_EQ(Describe(ours.problem), "no problem");
  EXPECT_EQ(HexOf(ours.digests), HexOf(digests));
  EXPECT_EQ(ours.attributes, attributes);

  // Both strings begin each name with a blank, so they can follow "--" directly. Appending gives
  // dp0 to dp3, putting each name in front gives dp3 to dp0.
  std::string inOrder;
  std::string reversed;
  for (const std::string& name : pieces) {
    inOrder += " " + Quote(name);
    reversed = " " + Quote(name) + reversed;
  }
  // Equal byte for byte, which covers the digests, the gap, the line ends and the escaping of
  // names. The "--" keeps a name from being taken for an option.
  const Shell printed = RunIn(dir.Path(), "sha256sum --" + inOrder);
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ(printed.out, list);

  // Without --strict, sha256sum merely warns about a badly formed line and can still exit with 0.
  // Its output names the piece that failed, so it is added to the message.
  const Shell checked = RunIn(dir.Path(), "sha256sum --strict -c -- " + Quote(listName));
  EXPECT_EQ(checked.status, 0) << checked.out;

  // Their list, in another order and with the binary marker, reads back to our digests.
  const Shell theirs = RunIn(dir.Path(), "sha256sum -b --" + reversed + " > theirs.sha256");
  // An assertion that stops the test, since without their list there is nothing to read back.
  ASSERT_EQ(theirs.status, 0);
  // Here piece 3 stands on the first line and piece 0 on the last, yet the digests must come back
  // by piece number.
  const ChecksumFile::Contents read = ChecksumFile::Read(dir / "theirs.sha256", source, kPieces);
  EXPECT_EQ(Describe(read.problem), "no problem");
  EXPECT_EQ(HexOf(read.digests), HexOf(digests));
}

// A source of "*star" checks that the star of a name is not taken for the binary marker: after the
// hex comes "  *star.dp0" in text form and " **star.dp0" in binary form. A raw newline in a name
// would split its line in two, hence the escaped form.
INSTANTIATE_TEST_SUITE_P(
    Names, ChecksumFileAndSha256sum,
    ::testing::Values(NameCase{"plain", "film.avi"}, NameCase{"blank", "my film.avi"},
                      NameCase{"Chinese and blank", "电影 第1集.mkv"},
                      NameCase{"leading star", "*star"}, NameCase{"backslash", "back\\slash.bin"},
                      NameCase{"newline", "two\nlines"}, NameCase{"carriage return", "cr\rname"},
                      NameCase{"all escapes", "a\\b\nc\rd"}));

// 64 hex digits are the 32 bytes of a SHA-256 digest. No pieces exist for these made-up values:
// Read checks the list, not the files it names.
const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kC(64, 'c');

// The defaults give the text form of sha256sum. Nothing is checked or escaped, so a row can build
// a broken line, and one that wants the escaped form has to write the leading backslash and the
// escapes itself. A name with a NUL must be passed with its length, as the conversion from a plain
// literal would stop there.
std::string Entry(const std::string& hex, const std::string& name, const char* gap = "  ",
                  const char* end = "\n") {
  return hex + gap + name + end;
}

// A row without a problem is a list that must be accepted. For a refused one digests and
// attributes stay empty, which demands that Read hand out nothing from the good lines before the
// fault.
struct ReadCase {
  const char* name;
  std::string content;
  std::optional<Problem> problem;
  std::vector<std::string> digests;  // when accepted
  std::optional<FileAttributes> attributes = {};
};

TESMARIN_ROW_PRINTS_ITS_NAME(ReadCase);

class ChecksumFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ChecksumFileRead, AcceptsOrNamesTheProblem) {
  const ReadCase& c = GetParam();
  TestDir dir;
  const ChecksumFile::Contents read =
      ChecksumFile::Read(dir.WriteText("film.avi.dp.sha256", c.content), "film.avi", kPieces);
  EXPECT_EQ(Describe(read.problem), Describe(c.problem));
  EXPECT_EQ(HexOf(read.digests), c.digests);
  EXPECT_EQ(read.attributes, c.attributes);
}

// The fraction has nine digits and counts nanoseconds, so .000000007 reads as 7; the mode is
// octal.
const std::string kAttributes = "# tesmarin-source 1 mtime=1765804420.000000007 mode=0644\n";

// Lines count from 1; 0 means the fault lies with the file as a whole, as when it is too long.
Problem At(Kind kind, std::int64_t line) {
  return {.kind = kind, .line = line};
}

// Digests are expected by piece number, and uppercase hex equals lowercase. In the attributes,
// seconds and nanoseconds are two separate numbers, not one decimal: -1.500000000 gives -1 and
// 500000000, which is half a second before 1970. A line of version 2 is passed over, whatever its
// fields, and leaves the attributes unset.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ChecksumFileRead,
    ::testing::Values(
        ReadCase{"as written", Entry(kA, "film.avi.dp0") + Entry(kB, "film.avi.dp1"), {}, {kA, kB}},
        ReadCase{"binary marker", Entry(kA, "film.avi.dp0", " *"), {}, {kA}},
        ReadCase{"uppercase hex", Entry(std::string(64, 'B'), "film.avi.dp0"), {}, {kB}},
        ReadCase{"CRLF",
                 Entry(kA, "film.avi.dp0", "  ", "\r\n") + Entry(kB, "film.avi.dp1", "  ", "\r\n"),
                 {},
                 {kA, kB}},
        ReadCase{"no newline at the end",
                 Entry(kA, "film.avi.dp0") + Entry(kB, "film.avi.dp1", "  ", ""),
                 {},
                 {kA, kB}},
        ReadCase{"escaped form without escapes", "\\" + Entry(kA, "film.avi.dp0"), {}, {kA}},
        ReadCase{"out of order",
                 Entry(kC, "film.avi.dp2") + Entry(kA, "film.avi.dp0") + Entry(kB, "film.avi.dp1"),
                 {},
                 {kA, kB, kC}},
        ReadCase{"number with many digits",
                 [] {
                   std::string list;
                   // Eleven pieces reach dp10, the first number with two digits.
                   for (int k = 0; k <= 10; ++k)
                     list += Entry(kA, "film.avi.dp" + std::to_string(k));
                   return list;
                 }(),
                 {},
                 std::vector<std::string>(11, kA)},
        // The source's attributes, on the first line.
        ReadCase{"attributes",
                 kAttributes + Entry(kA, "film.avi.dp0"),
                 {},
                 {kA},
                 FileAttributes{1765804420, 7, 0644}},
        ReadCase{"attributes before 1970",
                 "# tesmarin-source 1 mtime=-1.500000000 mode=0700\r\n" + Entry(kA, "film.avi.dp0"),
                 {},
                 {kA},
                 FileAttributes{-1, 500000000, 0700}},
        ReadCase{"attributes of a later version",
                 "# tesmarin-source 2 mtime=1.5 owner=root\n" + Entry(kA, "film.avi.dp0"),
                 {},
                 {kA}}));

INSTANTIATE_TEST_SUITE_P(
    Refused, ChecksumFileRead,
    ::testing::Values(
        ReadCase{"empty file", "", Problem{.kind = Kind::Empty}, {}},
        ReadCase{"not a list", "hello\n", At(Kind::Malformed, 1), {}},
        ReadCase{"blank line",
                 Entry(kA, "film.avi.dp0") + "\n" + Entry(kB, "film.avi.dp1"),
                 At(Kind::Malformed, 2),
                 {}},
        ReadCase{"BSD style", "SHA256 (film.avi.dp0) = " + kA + "\n", At(Kind::Malformed, 1), {}},
        ReadCase{"comment", "# pieces\n" + Entry(kA, "film.avi.dp0"), At(Kind::Malformed, 1), {}},
        ReadCase{"attributes after a piece",
                 Entry(kA, "film.avi.dp0") + kAttributes,
                 At(Kind::Malformed, 2),
                 {}},
        ReadCase{"attributes with set-id bits",
                 "# tesmarin-source 1 mtime=1.000000000 mode=4755\n" + Entry(kA, "film.avi.dp0"),
                 At(Kind::Malformed, 1),
                 {}},
        ReadCase{"attributes without nanoseconds",
                 "# tesmarin-source 1 mtime=1 mode=0644\n" + Entry(kA, "film.avi.dp0"),
                 At(Kind::Malformed, 1),
                 {}},
        ReadCase{"attributes with eight digits",
                 "# tesmarin-source 1 mtime=1.00000001 mode=0644\n" + Entry(kA, "film.avi.dp0"),
                 At(Kind::Malformed, 1),
                 {}},
        ReadCase{"attributes without a version",
                 "# tesmarin-source mtime=1.000000000 mode=0644\n" + Entry(kA, "film.avi.dp0"),
                 At(Kind::Malformed, 1),
                 {}},
        ReadCase{"one blank", Entry(kA, "film.avi.dp0", " "), At(Kind::Malformed, 1), {}},
        ReadCase{"tab", Entry(kA, "film.avi.dp0", "\t "), At(Kind::Malformed, 1), {}},
        ReadCase{"blank name", Entry(kA, "", "  "), At(Kind::Malformed, 1), {}},
        ReadCase{"short hex", Entry(kA.substr(1), "film.avi.dp0"), At(Kind::Malformed, 1), {}},
        ReadCase{"long hex", Entry(kA + "a", "film.avi.dp0"), At(Kind::Malformed, 1), {}},
        ReadCase{"not hex", Entry("g" + kA.substr(1), "film.avi.dp0"), At(Kind::Malformed, 1), {}},
        ReadCase{"leading blank", " " + Entry(kA, "film.avi.dp0"), At(Kind::Malformed, 1), {}},
        ReadCase{"unknown escape", "\\" + Entry(kA, "film\\t.avi.dp0"), At(Kind::Malformed, 1), {}},
        ReadCase{
            "escape at the end", "\\" + Entry(kA, "film.avi.dp0\\"), At(Kind::Malformed, 1), {}},
        ReadCase{"NUL in the name",
                 Entry(kA, std::string("film.avi.dp0\0", 13)),
                 At(Kind::Malformed, 1),
                 {}},
        ReadCase{"endless line",
                 Entry(kA, "film.avi.dp0") + std::string(100000, 'a'),
                 At(Kind::Malformed, 2),
                 {}},
        ReadCase{"other set",
                 Entry(kA, "film.avi.dp0") + Entry(kB, "film.mkv.dp1"),
                 Problem{.kind = Kind::ForeignName, .line = 2, .name = "film.mkv.dp1"},
                 {}},
        ReadCase{"leading zero",
                 Entry(kA, "film.avi.dp01"),
                 Problem{.kind = Kind::ForeignName, .line = 1, .name = "film.avi.dp01"},
                 {}},
        ReadCase{"extra field",
                 Entry(kA, "film.avi.dp0 1234"),
                 Problem{.kind = Kind::ForeignName, .line = 1, .name = "film.avi.dp0 1234"},
                 {}},
        ReadCase{"with a folder",
                 Entry(kA, "./film.avi.dp0"),
                 Problem{.kind = Kind::ForeignName, .line = 1, .name = "./film.avi.dp0"},
                 {}},
        ReadCase{"the source itself",
                 Entry(kA, "film.avi"),
                 Problem{.kind = Kind::ForeignName, .line = 1, .name = "film.avi"},
                 {}},
        ReadCase{"no number",
                 Entry(kA, "film.avi.dp"),
                 Problem{.kind = Kind::ForeignName, .line = 1, .name = "film.avi.dp"},
                 {}},
        ReadCase{"escaped foreign name",
                 "\\" + Entry(kA, "film\\navi.dp0"),
                 Problem{.kind = Kind::ForeignName, .line = 1, .name = "film\navi.dp0"},
                 {}},
        ReadCase{"duplicate",
                 Entry(kA, "film.avi.dp0") + Entry(kB, "film.avi.dp1") + Entry(kA, "film.avi.dp0"),
                 Problem{.kind = Kind::Duplicate, .line = 3, .piece = 0},
                 {}},
        ReadCase{"missing middle",
                 Entry(kA, "film.avi.dp0") + Entry(kB, "film.avi.dp1") + Entry(kC, "film.avi.dp3"),
                 Problem{.kind = Kind::Missing, .piece = 2},
                 {}},
        ReadCase{"missing first",
                 Entry(kB, "film.avi.dp1"),
                 Problem{.kind = Kind::Missing, .piece = 0},
                 {}},
        ReadCase{"number beyond the list's length",
                 Entry(kA, "film.avi.dp0") + Entry(kB, "film.avi.dp999999999999999999"),
                 Problem{.kind = Kind::Missing, .piece = 1},
                 {}},
        ReadCase{"a bad line before a gap",
                 Entry(kB, "film.avi.dp1") + "hello\n",
                 At(Kind::Malformed, 2),
                 {}},
        ReadCase{"the first bad line",
                 Entry(kA, "film.avi.dp0") + Entry(kA, "film.avi.dp0") + "hello\n",
                 Problem{.kind = Kind::Duplicate, .line = 2, .piece = 0},
                 {}}));

// The error number tells the two failures apart: ENOENT for a file that is not there, EISDIR for a
// folder in its place.
TEST(ChecksumFileReadFile, ReportsWhyItCannotBeRead) {
  TestDir dir;
  const ChecksumFile::Contents missing =
      ChecksumFile::Read(dir / "none.dp.sha256", "none", kPieces);
  EXPECT_EQ(Describe(missing.problem), Describe(Problem{.kind = Kind::Unreadable, .err = ENOENT}));
  const ChecksumFile::Contents folder = ChecksumFile::Read(dir.Path(), "none", kPieces);
  EXPECT_EQ(Describe(folder.problem), Describe(Problem{.kind = Kind::Unreadable, .err = EISDIR}));
}

// The limit follows the set: a list longer than any list of its pieces can be is refused by
// its length, without being read (the file here is a sparse one, all zeros); the list of a
// set of a million pieces, far over 64 MiB, is within its own.
TEST(ChecksumFileReadFile, RefusesAListLongerThanItsSetCanHave) {
  TestDir dir;
  const std::string path = dir.WriteText("film.avi.dp.sha256", Entry(kA, "film.avi.dp0"));
  // Must be asked for the same source and piece count as Read gets below, as the limit depends on
  // both.
  const std::uint64_t largest = ChecksumFile::LargestFor("film.avi", kPieces);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(largest + 1)), 0);
  EXPECT_EQ(Describe(ChecksumFile::Read(path, "film.avi", kPieces).problem),
            Describe(At(Kind::Malformed, 0)));
  // A plain line for a six-digit piece takes 64 + 2 + 17 + 1 = 84 bytes: hex, gap,
  // "film.avi.dp999999" and newline. For 1000001 pieces that makes 84000084 bytes, against
  // 67108864 in 64 MiB.
  EXPECT_GT(ChecksumFile::LargestFor("film.avi", 1000001), std::uint64_t{1000001} * 84);
}

}  // namespace
}  // namespace tesmarin
