// tesmarin-cli as users run it: its words, its exit status, and Ctrl+C.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BytePattern.h"
#include "CliProcess.h"
#include "CommandLine.h"
#include "EngineRunner.h"
#include "NamedRow.h"
#include "TestDir.h"
#include "engine/api/Texts.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::CliProcess;
using testing::TestDir;

struct CliCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* out;           // exact standard output; nullptr: only check it is not empty
  const char* err;           // exact standard error; nullptr: only check it is not empty
  const char* created = "";  // a file that must exist afterwards
  const char* absent = "";   // a file that must not
};

TESMARIN_ROW_PRINTS_ITS_NAME(CliCase);

class Cli : public ::testing::TestWithParam<CliCase> {};

TEST_P(Cli, SaysWhatHappenedAndExitsAccordingly) {
  const CliCase& c = GetParam();
  TestDir dir;
  dir.MakeFile("film.avi", 3000);
  dir.MakeFile("-film.avi", 3000);
  dir.MakeFile("locked.avi", 3000);
  ASSERT_EQ(chmod((dir / "locked.avi").c_str(), 0444), 0);
  dir.MakeFile("set.bin.dp0", 1024, 1);
  dir.MakeFile("set.bin.dp1", 10, 2);

  const CliProcess::Result r = CliProcess::Run(c.args, dir.Path());
  EXPECT_EQ(r.status, c.status);
  if (c.out) {
    EXPECT_EQ(r.out, c.out);
  } else {
    EXPECT_FALSE(r.out.empty());
  }
  if (c.err) {
    EXPECT_EQ(r.err, c.err);
  } else {
    EXPECT_FALSE(r.err.empty());
  }
  if (*c.created) {
    EXPECT_EQ(access((dir / c.created).c_str(), F_OK), 0) << c.created;
  }
  if (*c.absent) {
    EXPECT_NE(access((dir / c.absent).c_str(), F_OK), 0) << c.absent;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cli,
    ::testing::Values(
        // Wrong usage: what is wrong in one line, and where to read more.
        CliCase{"NoArguments", {}, 2, "", "tesmarin-cli: no command\nTry 'tesmarin-cli --help'.\n"},
        CliCase{"TooFew",
                {"split", "film.avi"},
                2,
                "",
                "tesmarin-cli: split takes FILE and SIZE\nTry 'tesmarin-cli --help'.\n"},
        CliCase{"TooMany", {"join", "a", "b", "c"}, 2, "", nullptr},
        CliCase{"UnknownCommand", {"merge", "a", "b"}, 2, "", nullptr},
        CliCase{"UnknownOption",
                {"split", "film.avi", "1", "--fast"},
                2,
                "",
                "tesmarin-cli: unknown option --fast\nTry 'tesmarin-cli --help'.\n"},
        CliCase{"NoSize",
                {"split", "film.avi", "abc"},
                2,
                "",
                "tesmarin-cli: invalid size abc\nTry 'tesmarin-cli --help'.\n",
                "",
                "film.avi.dp0"},
        CliCase{"PorcelainElsewhere", {"split", "film.avi", "1", "--porcelain"}, 2, "", nullptr},
        // A read-back reads files: neither a stream nor a check of the set is one to write.
        CliCase{"StreamReadBack",
                {"split", "-", "1", "--name", "x", "--verify-written"},
                2,
                "",
                "tesmarin-cli: --verify-written reads files back, and standard input is none\n"
                "Try 'tesmarin-cli --help'.\n"},
        CliCase{"ReadBackOfStandardOutput",
                {"join", "film.avi.dp0", "-", "--verify-written"},
                2,
                "",
                "tesmarin-cli: --verify-written reads OUTPUT back, and standard output is no "
                "file\nTry 'tesmarin-cli --help'.\n"},
        CliCase{"FromMediumElsewhere",
                {"split", "film.avi", "1", "--from-medium"},
                2,
                "",
                "tesmarin-cli: --from-medium belongs to verify\nTry 'tesmarin-cli --help'.\n"},
        CliCase{"ReadBackOfACheck", {"verify", "film.avi.dp0", "--verify-written"}, 2, "", nullptr},
        // Standard input: its pieces need a name, and a stream tells no length first.
        CliCase{"StreamWithoutName",
                {"split", "-", "1"},
                2,
                "",
                "tesmarin-cli: split - needs --name NAME for the pieces\n"
                "Try 'tesmarin-cli --help'.\n"},
        CliCase{"StreamNameWithFolder",
                {"split", "-", "1", "--name", "a/b"},
                2,
                "",
                "tesmarin-cli: --name needs a file name without a folder\n"
                "Try 'tesmarin-cli --help'.\n"},
        CliCase{"StreamByPieces",
                {"split", "-", "--pieces", "3", "--name", "x"},
                2,
                "",
                "tesmarin-cli: --pieces and --recovery need the length of FILE, which standard "
                "input does not tell\nTry 'tesmarin-cli --help'.\n"},
        CliCase{"StreamWithRecovery",
                {"split", "-", "1", "--name", "x", "--recovery", "1"},
                2,
                "",
                "tesmarin-cli: --pieces and --recovery need the length of FILE, which standard "
                "input does not tell\nTry 'tesmarin-cli --help'.\n"},
        CliCase{"NameOfAFile", {"split", "film.avi", "1", "--name", "x"}, 2, "", nullptr},
        CliCase{"StreamPreserved",
                {"split", "-", "1", "--name", "x", "--preserve"},
                2,
                "",
                "tesmarin-cli: --preserve needs the time and mode of FILE, which standard input "
                "has not\nTry 'tesmarin-cli --help'.\n"},
        CliCase{"PreserveOnJoin", {"join", "set.bin.dp0", "out", "--preserve"}, 2, "", nullptr},
        // --preserve writes the list that carries what it records.
        CliCase{"Preserve",
                {"split", "film.avi", "1", "--preserve"},
                0,
                "分割成功！\n",
                "",
                "film.avi.dp.sha256"},
        CliCase{"QuietAndYesOnVerify", {"verify", "set.bin.dp0", "-q", "--yes"}, 2, "", nullptr},
        CliCase{"Help", {"--help"}, 0, nullptr, ""},
        // Success: the message on standard output, and no progress line off a terminal.
        CliCase{"Split", {"split", "film.avi", "1"}, 0, "分割成功！\n", "", "film.avi.dp2"},
        CliCase{"Join",
                {"join", "set.bin.dp1", "joined"},
                0,
                "合并成功！\n",
                "",
                "joined",
                "joined.bin"},
        // --quiet (-q): nothing but errors.
        CliCase{"QuietSplit", {"split", "-q", "film.avi", "1"}, 0, "", "", "film.avi.dp2"},
        CliCase{"QuietJoin", {"join", "set.bin.dp1", "joined", "--quiet"}, 0, "", "", "joined"},
        CliCase{"QuietVerify", {"verify", "-q", "set.bin.dp0"}, 0, "", ""},
        CliCase{"QuietRefusal",
                {"split", "-q", "none.avi", "1"},
                1,
                "",
                "tesmarin-cli: none.avi: 找不到文件！\n"},
        // A refusal: on standard error, after the program's name and what it speaks of;
        // exit 1, nothing written.
        CliCase{"SplitMissing",
                {"split", "none.avi", "1"},
                1,
                "",
                "tesmarin-cli: none.avi: 找不到文件！\n"},
        CliCase{"JoinNoOutput",
                {"join", "set.bin.dp0", ""},
                1,
                "",
                "tesmarin-cli: 请指定文件的保存路径和名字！\n"},
        CliCase{"JoinMissing",
                {"join", "none.dp0", "out"},
                1,
                "",
                "tesmarin-cli: none.dp0: 找不到文件！\n"},
        CliCase{"JoinNoFolder",
                {"join", "set.bin.dp0", "no/such/out"},
                1,
                "",
                "tesmarin-cli: 文件夹 no/such 不存在，请另选保存位置！\n"},
        CliCase{"JoinIntoAFolderThatIsAFile",
                {"join", "set.bin.dp0", "film.avi/out"},
                1,
                "",
                "tesmarin-cli: film.avi 不是文件夹，请另选保存位置！\n"},
        // Read-only: nobody to ask, so No; --yes answers Yes.
        CliCase{"ReadOnlyWithoutTerminal",
                {"split", "locked.avi", "1"},
                1,
                "",
                "tesmarin-cli: locked.avi: 此文件为只读文件，是否继续？\n"
                "tesmarin-cli: 没有终端可以回答，已按“否”处理（可加 --yes）！\n",
                "",
                "locked.avi.dp0"},
        CliCase{"ReadOnlyYes",
                {"split", "locked.avi", "1", "--yes"},
                0,
                "分割成功！\n",
                "",
                "locked.avi.dp0"},
        // A file that says it is empty and is not (/proc): refused, not split into one
        // empty piece.
        CliCase{"SizeUnknown",
                {"split", "/proc/self/status", "1", "--into", "."},
                1,
                "",
                "tesmarin-cli: 无法确定源文件 status 的大小，不能分割！\n",
                "",
                "status.dp0"},
        // A size with a unit, and a preset by name.
        CliCase{"SizeWithUnit",
                {"split", "film.avi", "2K"},
                0,
                "分割成功！\n",
                "",
                "film.avi.dp1",
                "film.avi.dp2"},
        CliCase{"SizePreset",
                {"split", "film.avi", "mail10"},
                0,
                "分割成功！\n",
                "",
                "film.avi.dp0",
                "film.avi.dp1"},
        // A name with a leading "-" is a name, with or without "--".
        CliCase{"DashName", {"split", "-film.avi", "2"}, 0, "分割成功！\n", "", "-film.avi.dp1"},
        CliCase{"DashNameAfterMarker",
                {"split", "--", "-film.avi", "2"},
                0,
                "分割成功！\n",
                "",
                "-film.avi.dp1"}),
    testing::RowName());

// What the command line makes of SIZE, before any file is looked at: kilobytes as
// typed; a number with a unit as GNU split reads it (K, M, G, T and, as GNU takes
// them, k, m and the "iB" forms: powers of 1024; with "B": powers of 1000), which must
// be a whole number of kilobytes; a preset by name.
struct SizeCase {
  const char* text;
  const char* kilobytes;          // what goes to the engine; nullptr: a usage error ...
  const char* problem = nullptr;  // ... saying this
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class CliSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CliSize, IsReadAsPeopleWriteIt) {
  const SizeCase& c = GetParam();
  const char* argv[] = {"tesmarin-cli", "split", "film.avi", c.text};
  const CommandLine line = CommandLine::Parse(4, argv);
  if (c.kilobytes) {
    ASSERT_EQ(line.command, CommandLine::Command::Split) << line.problem;
    EXPECT_EQ(line.sizeText, c.kilobytes);
  } else {
    EXPECT_EQ(line.command, CommandLine::Command::Wrong);
    EXPECT_EQ(line.problem, c.problem);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliSize,
    ::testing::Values(
        // Kilobytes, and whatever else the window's size field takes, go on as typed:
        // the engine refuses what is no size in the window's words.
        SizeCase{"12", "12"}, SizeCase{"0x1A", "0x1A"}, SizeCase{"0", "0"},
        SizeCase{"2147483648", "2147483648"}, SizeCase{"", ""}, SizeCase{"2K", "2"},
        SizeCase{"2k", "2"}, SizeCase{"2KiB", "2"}, SizeCase{"64M", "65536"},
        SizeCase{"64m", "65536"}, SizeCase{"4G", "4194304"}, SizeCase{"1T", "1073741824"},
        SizeCase{"1024KB", "1000"}, SizeCase{"1024kB", "1000"}, SizeCase{"4GB", "3906250"},
        SizeCase{"2TB", "1953125000"}, SizeCase{"0K", "0"},
        // Beyond the largest piece: the engine says how large a size may be.
        SizeCase{"2T", "2147483648"}, SizeCase{"1P", "1099511627776"},
        SizeCase{"99999999999999999999K", "999999999999999999990000000000"},
        // Bytes that are no whole number of kilobytes.
        SizeCase{"1KB", nullptr, "size 1KB is not a whole number of kilobytes"},
        SizeCase{"5MB", nullptr, "size 5MB is not a whole number of kilobytes"},
        // No unit GNU knows, or no number before it.
        SizeCase{"1g", nullptr, "invalid size 1g"}, SizeCase{"1kb", nullptr, "invalid size 1kb"},
        SizeCase{"1B", nullptr, "invalid size 1B"}, SizeCase{"K", nullptr, "invalid size K"},
        SizeCase{"1.5G", nullptr, "invalid size 1.5G"},
        SizeCase{"1 K", nullptr, "invalid size 1 K"}, SizeCase{"abc", nullptr, "invalid size abc"},
        // The window's presets, by name.
        SizeCase{"fat32", "4194303"}, SizeCase{"cd", "719152"}, SizeCase{"dvd", "4589360"},
        SizeCase{"bd", "24437936"}, SizeCase{"mail25", "17828"}, SizeCase{"mail10", "7123"},
        SizeCase{"FAT32", nullptr, "invalid size FAT32"}),
    [](const auto& info) {
      std::string name;
      for (const char c : std::string(info.param.text) + "_")
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return std::to_string(info.index) + "_" + name;
    });

// On a terminal, as users meet it: the y/N question, its answers and Ctrl+C while it waits,
// and the progress line, which goes before the message comes.
struct TerminalCase {
  const char* name;
  std::vector<CliProcess::Step> steps;
  int status;
  const char* shows;  // what the terminal must show after the question
  bool split;         // whether the pieces were written
};

TESMARIN_ROW_PRINTS_ITS_NAME(TerminalCase);

class CliOnTerminal : public ::testing::TestWithParam<TerminalCase> {};

constexpr char kQuestionLine[] = "此文件为只读文件，是否继续？ [y/N] ";

TEST_P(CliOnTerminal, AsksAndShowsProgress) {
  const TerminalCase& c = GetParam();
  TestDir dir;
  dir.MakeFile("locked.avi", 3 << 20);
  ASSERT_EQ(chmod((dir / "locked.avi").c_str(), 0444), 0);
  const auto r = CliProcess::RunOnTerminal({"split", "locked.avi", "1024"}, dir.Path(), c.steps);
  EXPECT_EQ(r.status, c.status) << r.out;
  const std::size_t asked = r.out.find(kQuestionLine);
  ASSERT_NE(asked, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(c.shows, asked), std::string::npos) << r.out;
  EXPECT_EQ(access((dir / "locked.avi.dp3").c_str(), F_OK) == 0, c.split);
  if (c.split) {
    // The bar reached 100% and was wiped before the message.
    const std::size_t bar = r.out.find("100%", asked);
    ASSERT_NE(bar, std::string::npos) << r.out;
    const std::size_t wiped = r.out.find("\r\033[K", bar);
    EXPECT_LT(wiped, r.out.find("分割成功！", bar));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliOnTerminal,
    ::testing::Values(TerminalCase{"Yes", {{kQuestionLine, "y\n"}}, 0, "分割成功！", true},
                      TerminalCase{"No", {{kQuestionLine, "n\n"}}, 1, "n", false},
                      TerminalCase{"JustEnter", {{kQuestionLine, "\n"}}, 1, "\n", false},
                      // Ctrl+C while the question waits: cancelled, not a plain No.
                      TerminalCase{"CtrlC", {{kQuestionLine, "\x03"}}, 130, "已取消！", false}),
    testing::RowName());

// The first Ctrl+C, or a polite kill, in the middle of a long split, join or check stops
// it, undoes it and says so with exit 130.
enum class Command { Split, Join, Verify };

struct Interrupt {
  const char* name;
  Command command;  // a split of 4 GiB; a join of a 4 GiB piece; a check of it against its list
  int signal;
};

TESMARIN_ROW_PRINTS_ITS_NAME(Interrupt);

class CliInterrupt : public ::testing::TestWithParam<Interrupt> {};

// Whether process pid holds path open.
bool OpensFile(pid_t pid, const std::string& path) {
  std::error_code error;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds, error))
    if (std::filesystem::read_symlink(fd.path(), error) == path) return true;
  return false;
}

TEST_P(CliInterrupt, CancelsCleanlyAndLeavesNothing) {
  const Interrupt& c = GetParam();
  TestDir dir;
  constexpr std::uint64_t kSize = std::uint64_t{4} << 30;
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir.Path().c_str(), &fs), 0);
  if (std::uint64_t{fs.f_bavail} * fs.f_frsize < 2 * kSize)
    GTEST_SKIP() << "needs 8 GiB free beside the test directory";
  const bool split = c.command == Command::Split;
  const std::string source = dir.MakeFile(split ? "big.bin" : "big.bin.dp0", 0);
  ASSERT_EQ(truncate(source.c_str(), static_cast<off_t>(kSize)), 0);
  if (c.command == Command::Join) dir.MakeFile("big.bin.dp1", 0);
  // A list that the check reads before it hashes the piece (its digest is no matter here).
  if (c.command == Command::Verify)
    dir.WriteText("big.bin.dp.sha256", std::string(64, '0') + "  big.bin.dp0\n");
  const auto before = dir.Snapshot();

  pid_t pid = 0;
  switch (c.command) {
    case Command::Split:
      pid = CliProcess::Start({"split", source, "1048576"});
      break;
    case Command::Join:
      pid = CliProcess::Start({"join", source, dir / "joined.bin"});
      break;
    case Command::Verify:
      pid = CliProcess::Start({"verify", source});
      break;
  }
  if (c.command == Command::Verify) {
    // Wait until the hashing is under way: the piece open in the process (hashing 4 GiB
    // takes seconds).
    bool hashing = false;
    for (int i = 0; i < 60000 && !hashing; ++i) {
      hashing = OpensFile(pid, source);
      if (!hashing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(hashing) << "the check never started hashing";
  } else {
    // Wait until the copy is under way: a hidden working file with bytes in it.
    bool copying = false;
    for (int i = 0; i < 60000 && !copying; ++i) {
      for (const auto& [name, entry] : dir.Snapshot())
        copying = copying || (name[0] == '.' && entry.size > 0);
      if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(copying) << "the run never started copying";
  }
  ASSERT_EQ(kill(pid, c.signal), 0);
  // A sparse file copies fast: the last chunk may already be done when the signal comes,
  // and then the run finishes. Either way the folder is whole: as before, or done.
  const int status = CliProcess::Wait(pid);
  if (status == 0 && c.command == Command::Split) {
    EXPECT_EQ(TestDir::SizeOf(source + ".dp4"), 0u);
  } else if (status == 0 && c.command == Command::Join) {
    EXPECT_EQ(TestDir::SizeOf(dir / "joined.bin"), kSize);
  } else {
    EXPECT_EQ(status, 128 + c.signal);
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliInterrupt,
                         ::testing::Values(Interrupt{"SplitCtrlC", Command::Split, SIGINT},
                                           Interrupt{"SplitTerm", Command::Split, SIGTERM},
                                           Interrupt{"JoinCtrlC", Command::Join, SIGINT},
                                           Interrupt{"JoinTerm", Command::Join, SIGTERM},
                                           Interrupt{"VerifyCtrlC", Command::Verify, SIGINT},
                                           Interrupt{"VerifyTerm", Command::Verify, SIGTERM}),
                         testing::RowName());

// split - reads standard input to its end into NAME.dp0, NAME.dp1, ...: pieces as a
// split of a file of the same bytes gives them, the old set of the name replaced in the
// same all-or-nothing step, and nothing under a piece's name while the stream runs.
struct StreamSplitCase {
  const char* name;
  std::vector<std::string> args;
  std::uint64_t bytes;                // fed through a pipe, then closed
  std::vector<std::uint64_t> pieces;  // the lengths of the pieces afterwards
  const char* folder = "";            // where they are ("" the current folder)
  bool listed = false;                // with a checksum list that sha256sum -c passes
};

TESMARIN_ROW_PRINTS_ITS_NAME(StreamSplitCase);

class CliStreamSplit : public ::testing::TestWithParam<StreamSplitCase> {};

TEST_P(CliStreamSplit, CutsTheStreamAsAFileIsCut) {
  const StreamSplitCase& c = GetParam();
  TestDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  // An older split of the name, of more pieces than the stream gives.
  for (int k = 0; k < 5; ++k) dir.MakeFile("s.bin.dp" + std::to_string(k), 1024, 9);
  const std::string input = testing::BytePattern::Of(c.bytes, 3);
  CliProcess::Io io;
  io.inputPipe = true;
  io.input = input;
  const CliProcess::Result r = CliProcess::Run(c.args, dir.Path(), io);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "分割成功！\n");
  EXPECT_EQ(r.err, "");

  const std::string at = *c.folder ? dir / c.folder : dir.Path();
  std::string joined;
  for (std::size_t k = 0; k < c.pieces.size(); ++k) {
    const std::string piece = at + "/s.bin.dp" + std::to_string(k);
    EXPECT_EQ(TestDir::SizeOf(piece), c.pieces[k]) << piece;
    joined += TestDir::Read(piece);
  }
  EXPECT_TRUE(joined == input) << "the pieces do not hold the stream";
  EXPECT_NE(access((at + "/s.bin.dp" + std::to_string(c.pieces.size())).c_str(), F_OK), 0)
      << "a piece of the old set stays after the new one";
  EXPECT_EQ(access((at + "/s.bin.dp.sha256").c_str(), F_OK) == 0, c.listed);
  if (c.listed) {
    EXPECT_EQ(CliProcess::RunProgram("sha256sum", {"-c", "--quiet", "s.bin.dp.sha256"}, at).status,
              0);
  }
  for (const auto& [name, entry] : FolderSnapshot::Of(at))
    EXPECT_FALSE(FolderSnapshot::IsHidden(name)) << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliStreamSplit,
    ::testing::Values(
        StreamSplitCase{"Pieces", {"split", "-", "1", "--name", "s.bin"}, 2500, {1024, 1024, 452}},
        // A multiple of the piece length ends in an empty piece, as a file does.
        StreamSplitCase{
            "EndsInAnEmptyPiece", {"split", "-", "1", "--name", "s.bin"}, 2048, {1024, 1024, 0}},
        StreamSplitCase{"EmptyStream", {"split", "-", "1", "--name=s.bin"}, 0, {0}},
        // Pieces longer than the block in which the stream is read.
        StreamSplitCase{"LargePieces",
                        {"split", "-", "1M", "--name", "s.bin"},
                        (5u << 20) / 2,
                        {1u << 20, 1u << 20, (1u << 20) / 2}},
        StreamSplitCase{"Into",
                        {"split", "-", "2K", "--name", "s.bin", "--into", "sub"},
                        5000,
                        {2048, 2048, 904},
                        "sub"},
        StreamSplitCase{"WithList",
                        {"split", "-", "1", "--name", "s.bin", "--checksum"},
                        3000,
                        {1024, 1024, 952},
                        "",
                        true}),
    testing::RowName());

// A stream that fails, or a disk that fills, leaves the folder as it was.
TEST(CliStreamSplit, AStreamThatFailsLeavesNothing) {
  TestDir dir;
  dir.MakeFile("s.bin.dp0", 100, 9);
  const auto before = dir.Snapshot();
  CliProcess::Io io;
  io.inputFile = "/";  // reads of a folder fail
  const CliProcess::Result r =
      CliProcess::Run({"split", "-", "1", "--name", "s.bin"}, dir.Path(), io);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, CliProcess::Refusal("File access denied.", "标准输入"));
  EXPECT_EQ(dir.Snapshot(), before);
}

// From a pipe or from a file the shell opened: the third piece's first write fails.
TEST(CliStreamSplit, AFullDiskLeavesNothingAndSaysSo) {
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "from a pipe" : "from a file");
    TestDir dir;
    dir.MakeFile("s.bin.dp0", 100, 9);
    const std::string bytes = testing::BytePattern::Of(5000);
    const auto before = dir.Snapshot();
    // Standard input of this process, for the engine, for the length of the run.
    int feed[2];
    if (pipe) {
      ASSERT_EQ(::pipe(feed), 0);
      ASSERT_EQ(write(feed[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(feed[1]);
    } else {
      TestDir elsewhere;
      feed[0] = open(elsewhere.WriteText("stream", bytes).c_str(), O_RDONLY);
      ASSERT_GE(feed[0], 0);
    }
    const int saved = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(feed[0], STDIN_FILENO), STDIN_FILENO);
    close(feed[0]);
    testing::EngineRunner engine;
    // With the list: the pieces before are being hashed when the run fails.
    SplitRequest request{"s.bin", "1", dir.Path(), true};
    request.standardInput = true;
    FaultSeam::FailNth(SysCall::Write, 3, ENOSPC);
    const Outcome outcome = engine.Split(request);
    const bool fired = FaultSeam::Fired();
    FaultSeam::Reset();
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_TRUE(fired);
    EXPECT_EQ(outcome, Outcome::Of(Outcome::Kind::Refused));
    EXPECT_EQ(engine.notices.messages, std::vector<std::string>{texts::kDiskTooSmall});
    EXPECT_TRUE(engine.AllClosed());
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// A signal in the middle of a split of standard input: SIGINT, SIGTERM and SIGHUP cancel
// it, which leaves nothing, and end the program by that signal (the shell's 128 + its
// number); one that was ignored when the program started stays ignored (nohup, trap '').
struct SignalCase {
  const char* name;
  int signal;
  const char* ignored;  // the signals ignored at the start, for trap ''
  int status;           // 0: the split went on to its end
};

TESMARIN_ROW_PRINTS_ITS_NAME(SignalCase);

class CliSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CliSignal, CancelsOrIsIgnoredAsTheShellAsked) {
  const SignalCase& c = GetParam();
  TestDir dir;
  const auto before = dir.Snapshot();
  CliProcess::Fed run({"split", "-", "1", "--name", "s.bin"}, dir.Path(),
                      *c.ignored ? CliProcess::Ignoring(c.ignored) : std::vector<std::string>{});
  const std::string bytes = testing::BytePattern::Of(3000);
  ASSERT_TRUE(run.Write(bytes.substr(0, 1500)));
  // The split is under way, waiting for more: its second piece has begun.
  bool started = false;
  for (int i = 0; i < 30000 && !started; ++i) {
    started = access((dir / ".s.bin.dp1.tesmarin-new").c_str(), F_OK) == 0;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(started) << "the split never began its second piece";
  ASSERT_EQ(kill(run.Pid(), c.signal), 0);
  if (c.status != 0) {
    // It ends on its own, with the input still open.
    const CliProcess::Result r = run.Finish(false);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "tesmarin-cli: 已取消！\n");
    EXPECT_EQ(dir.Snapshot(), before);
    return;
  }
  run.Write(bytes.substr(1500));
  const CliProcess::Result r = run.Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TestDir::SizeOf(dir / "s.bin.dp2"), 952u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliSignal,
    ::testing::Values(SignalCase{"CtrlC", SIGINT, "", 130}, SignalCase{"Term", SIGTERM, "", 143},
                      SignalCase{"Hup", SIGHUP, "", 129},
                      SignalCase{"HupUnderNohup", SIGHUP, "HUP", 0},
                      SignalCase{"IntIgnoredInTheBackground", SIGINT, "INT", 0}),
    testing::RowName());

// join PIECE - writes the set to standard output after every check that can be made
// first; a failure on the way still ends with a message and status 1, and a reader that
// goes away ends it quietly. Nothing is ever written into the folder.
enum class Kept { Nothing, All, TwoPieces };

struct StreamJoinCase {
  const char* name;
  const char* split;  // the split's options beyond "1": "--checksum", "--recovery=1", ""
  std::function<void(const TestDir&)> damage;
  std::vector<std::string> more;  // options of the join
  CliProcess::Io io;
  std::vector<std::string> wrapper;
  int status;
  Kept out;  // what standard output received of the set
  std::string err;
};

TESMARIN_ROW_PRINTS_ITS_NAME(StreamJoinCase);

class CliJoinToStream : public ::testing::TestWithParam<StreamJoinCase> {};

constexpr std::uint64_t kStreamSource = 2500;

TEST_P(CliJoinToStream, SendsTheSetOrSaysWhyNot) {
  const StreamJoinCase& c = GetParam();
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", kStreamSource);
  std::vector<std::string> split{"split", "s.bin", "1", "-q"};
  if (*c.split) split.push_back(c.split);
  ASSERT_EQ(CliProcess::Run(split, dir.Path()).status, 0);
  ASSERT_EQ(unlink(source.c_str()), 0);
  const std::string bytes = testing::BytePattern::Of(kStreamSource);
  if (c.damage) c.damage(dir);
  const std::string sent = TestDir::Read(dir / "s.bin.dp0") + TestDir::Read(dir / "s.bin.dp1");
  const auto before = dir.Snapshot();
  std::vector<std::string> args{"join", "s.bin.dp0", "-"};
  args.insert(args.end(), c.more.begin(), c.more.end());
  CliProcess::Io io = c.io;
  if (!io.outputFile.empty() && io.outputFile[0] != '/') io.outputFile = dir / io.outputFile;
  const CliProcess::Result r = CliProcess::Run(args, dir.Path(), io, c.wrapper);
  EXPECT_EQ(r.status, c.status);
  switch (c.out) {
    case Kept::Nothing:
      EXPECT_EQ(r.out.size(), 0u);
      break;
    case Kept::All:
      EXPECT_TRUE(r.out == bytes) << r.out.size() << " bytes";
      break;
    case Kept::TwoPieces:
      EXPECT_TRUE(r.out == sent) << r.out.size() << " bytes";
      break;
  }
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(dir.Snapshot(), before);
}

const auto kFlipPiece1 = [](const TestDir& d) { TestDir::FlipByte(d / "s.bin.dp1", 10); };

INSTANTIATE_TEST_SUITE_P(
    Cases, CliJoinToStream,
    ::testing::Values(
        // The result line on standard error: standard output carries the set.
        StreamJoinCase{"Whole", "", {}, {}, {}, {}, 0, Kept::All, "合并成功！\n"},
        StreamJoinCase{
            "Listed", "--checksum", {}, {}, {}, {}, 0, Kept::All, "合并成功！\n校验和全部一致！\n"},
        StreamJoinCase{"Quiet", "--checksum", {}, {"-q"}, {}, {}, 0, Kept::All, ""},
        StreamJoinCase{
            "WithRecoveryPieces", "--recovery=1", {}, {}, {}, {}, 0, Kept::All, "合并成功！\n"},
        // What the shape tells is refused before the first byte.
        StreamJoinCase{"PieceMissing",
                       "",
                       [](const TestDir& d) { unlink((d / "s.bin.dp1").c_str()); },
                       {},
                       {},
                       {},
                       1,
                       Kept::Nothing,
                       CliProcess::Refusal(texts::PieceMissing("s.bin.dp1"))},
        // A piece that the list does not vouch for: the bytes went out as they were
        // hashed, and the status says they are not the set.
        StreamJoinCase{"DamagedPiece",
                       "--checksum",
                       kFlipPiece1,
                       {},
                       {},
                       {},
                       1,
                       Kept::TwoPieces,
                       CliProcess::Refusal(texts::PieceDamaged("s.bin.dp1"))},
        // The recovery pieces find it before the first byte; rebuilding needs a file.
        StreamJoinCase{"DamagedWithRecoveryPieces",
                       "--recovery=1",
                       kFlipPiece1,
                       {},
                       {},
                       {},
                       1,
                       Kept::Nothing,
                       CliProcess::Refusal(texts::NoRebuildIntoStream("s.bin.dp1") + "\n" +
                                           texts::CanRepair("s.bin.dp0"))},
        StreamJoinCase{"LostWithRecoveryPieces",
                       "--recovery=1",
                       [](const TestDir& d) { unlink((d / "s.bin.dp1").c_str()); },
                       {},
                       {},
                       {},
                       1,
                       Kept::Nothing,
                       CliProcess::Refusal(texts::NoRebuildIntoStream("s.bin.dp1") + "\n" +
                                           texts::CanRepair("s.bin.dp0"))},
        // Standard output is a piece of the set, opened for appending to it.
        StreamJoinCase{"IntoAPiece",
                       "",
                       {},
                       {},
                       {.outputFile = "s.bin.dp1"},
                       {},
                       1,
                       Kept::Nothing,
                       CliProcess::Refusal(texts::OutputInTheSet("标准输出"))},
        StreamJoinCase{"FullOutput",
                       "",
                       {},
                       {},
                       {.outputFile = "/dev/full"},
                       {},
                       1,
                       Kept::Nothing,
                       "tesmarin-cli: 标准输出: Disk full.\n"}),
    testing::RowName());

// The reader of standard output goes away in the middle (head -c, a consumer that
// failed): the join ends quietly, by SIGPIPE as programs in a pipe do, or with status 1
// where SIGPIPE was ignored from the start; a verify whose table nobody reads ends so too.
struct ReaderGone {
  const char* name;
  const char* command;  // "join" or "verify"
  const char* ignored;
  int status;
};

TESMARIN_ROW_PRINTS_ITS_NAME(ReaderGone);

class CliReaderGone : public ::testing::TestWithParam<ReaderGone> {};

TEST_P(CliReaderGone, EndsQuietly) {
  const ReaderGone& c = GetParam();
  TestDir dir;
  // More than a pipe holds: the program is still writing when the reader goes.
  const bool join = std::string(c.command) == "join";
  dir.LaySet("s.bin", join ? 8 << 20 : 5000 * 1024 - 1, join ? 1 << 20 : 1024);
  const auto before = dir.Snapshot();
  CliProcess::Io io;
  io.outputLimit = 100;
  std::vector<std::string> args{c.command, "s.bin.dp0"};
  if (join) args.push_back("-");
  const CliProcess::Result r =
      CliProcess::Run(args, dir.Path(), io,
                      *c.ignored ? CliProcess::Ignoring(c.ignored) : std::vector<std::string>{});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliReaderGone,
                         ::testing::Values(ReaderGone{"Join", "join", "", 128 + SIGPIPE},
                                           ReaderGone{"JoinPipeIgnored", "join", "PIPE", 1},
                                           ReaderGone{"Verify", "verify", "", 128 + SIGPIPE}),
                         testing::RowName());

// What standard output cannot take is an error, as sha256sum has it.
TEST(CliOutput, AFailedWriteIsAnError) {
  TestDir dir;
  dir.MakeFile("set.bin.dp0", 1024, 1);
  dir.MakeFile("set.bin.dp1", 10, 2);
  CliProcess::Io io;
  io.outputFile = "/dev/full";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"verify", "set.bin.dp0"},
                                               {"--help"},
                                               {"split", "set.bin.dp1", "1"}}) {
    const CliProcess::Result r = CliProcess::Run(args, dir.Path(), io);
    EXPECT_EQ(r.status, 1) << args.front();
    EXPECT_EQ(r.err, "tesmarin-cli: 标准输出: Disk full.\n") << args.front();
  }
}

// A set's bytes are no text for a terminal.
TEST(CliOnTerminal, JoinsNoSetOntoIt) {
  TestDir dir;
  dir.MakeFile("set.bin.dp0", 1024, 1);
  dir.MakeFile("set.bin.dp1", 10, 2);
  const auto r = CliProcess::RunOnTerminal({"join", "set.bin.dp0", "-"}, dir.Path(), {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(texts::kOutputIsTerminal), std::string::npos) << r.out;
}

// split --preserve records the source's modification time and permission bits in the
// list, and in the recovery pieces' headers; join gives them back to the output, the
// mode within the umask and without set-id bits. A set that records neither joins into
// a new file, as it always has.
struct PreserveCase {
  const char* name;
  std::vector<std::string> split;  // the options after "split s.bin 1"
  mode_t source;                   // the source's mode
  const char* umask;               // the join's
  std::function<void(const TestDir&)> change;
  bool restored;  // the output has the source's time ...
  mode_t mode;    // ... and this mode
};

TESMARIN_ROW_PRINTS_ITS_NAME(PreserveCase);

class CliPreserve : public ::testing::TestWithParam<PreserveCase> {};

TEST_P(CliPreserve, GivesTheFileBackAsItWas) {
  const PreserveCase& c = GetParam();
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", 2500);
  ASSERT_EQ(chmod(source.c_str(), c.source), 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {981173106, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  std::vector<std::string> split{"split", "s.bin", "1", "-q"};
  split.insert(split.end(), c.split.begin(), c.split.end());
  ASSERT_EQ(CliProcess::Run(split, dir.Path()).status, 0);
  if (c.change) c.change(dir);
  const bool recovery = access((dir / "s.bin.dpr0").c_str(), F_OK) == 0;
  if (recovery) {
    // The reference rebuilder reads what the headers became.
    const auto check = CliProcess::RunProgram(
        "python3", {TESMARIN_TOOLS_DIR "/rebuild-set.py", dir / "s.bin.dpr0", "--check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }

  const CliProcess::Result r =
      CliProcess::Run({"join", "s.bin.dp2", "out.bin", "-q"}, dir.Path(), {},
                      {"sh", "-c", std::string("umask ") + c.umask + "; exec \"$0\" \"$@\""});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(TestDir::HoldsBytes(dir / "out.bin", testing::BytePattern::Of(2500)));
  struct stat st {};
  ASSERT_EQ(stat((dir / "out.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.mode);
  EXPECT_EQ(st.st_mtim.tv_sec == 981173106 && st.st_mtim.tv_nsec == 123456789, c.restored)
      << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliPreserve,
    ::testing::Values(
        PreserveCase{"InTheList", {"--preserve"}, 0750, "022", {}, true, 0750},
        PreserveCase{"WithinTheUmask", {"--preserve"}, 0777, "077", {}, true, 0700},
        PreserveCase{"NoSetIdBits", {"--preserve"}, 04755, "022", {}, true, 0755},
        // The recovery pieces' headers carry them without the list, also into a rebuild.
        PreserveCase{"InTheRecoveryPieces",
                     {"--preserve", "--recovery=1"},
                     0640,
                     "022",
                     [](const TestDir& d) { unlink((d / "s.bin.dp.sha256").c_str()); },
                     true,
                     0640},
        PreserveCase{"IntoARebuild",
                     {"--preserve", "--recovery=1"},
                     0640,
                     "022",
                     [](const TestDir& d) { unlink((d / "s.bin.dp1").c_str()); },
                     true,
                     0640},
        // Sets that record nothing: a new file, as always.
        PreserveCase{"ListWithout", {"--checksum"}, 0750, "022", {}, false, 0644},
        PreserveCase{"RecoveryWithout", {"--recovery=1"}, 0750, "027", {}, false, 0640},
        PreserveCase{"Plain", {}, 0750, "022", {}, false, 0644}),
    testing::RowName());

// verify --porcelain keeps one line per piece whatever the name holds: a tab, a newline
// and a backslash are written \t, \n and \\.
TEST(CliPorcelain, EscapesWhatWouldBreakALine) {
  TestDir dir;
  const std::string name = "a\tb\nc\\d";
  dir.MakeFile(name + ".dp0", 1024, 1);
  dir.MakeFile(name + ".dp1", 10, 2);
  const CliProcess::Result r =
      CliProcess::Run({"verify", "--porcelain", name + ".dp0"}, dir.Path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a\\tb\\nc\\\\d.dp0\t1024\tok\na\\tb\\nc\\\\d.dp1\t10\tok\n");
}

}  // namespace
}  // namespace tesmarin
