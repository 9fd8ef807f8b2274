// tesmarin-cli as users run it: its words, its exit status, and Ctrl+C.
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "CommandLine.h"
#include "TestDir.h"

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

void PrintTo(const CliCase& c, std::ostream* os) {
  *os << c.name;
}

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
    [](const auto& info) { return std::string(info.param.name); });

// What the command line makes of SIZE, before any file is looked at: kilobytes as
// typed; a number with a unit as GNU split reads it (K, M, G, T and, as GNU takes
// them, k, m and the "iB" forms: powers of 1024; with "B": powers of 1000), which must
// be a whole number of kilobytes; a preset by name.
struct SizeCase {
  const char* text;
  const char* kilobytes;  // what goes to the engine; nullptr: a usage error ...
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

void PrintTo(const TerminalCase& c, std::ostream* os) {
  *os << c.name;
}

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
    [](const auto& info) { return std::string(info.param.name); });

// The first Ctrl+C, or a polite kill, in the middle of a long split, join or check stops
// it, undoes it and says so with exit 130.
enum class Command { Split, Join, Verify };

struct Interrupt {
  const char* name;
  Command command;  // a split of 4 GiB; a join of a 4 GiB piece; a check of it against its list
  int signal;
};

void PrintTo(const Interrupt& c, std::ostream* os) {
  *os << c.name;
}

class CliInterrupt : public ::testing::TestWithParam<Interrupt> {};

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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // hashing 4 GiB takes seconds
  } else {
    // Wait until the copy is under way: a hidden working file with bytes in it.
    bool copying = false;
    for (int i = 0; i < 10000 && !copying; ++i) {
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
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesmarin
