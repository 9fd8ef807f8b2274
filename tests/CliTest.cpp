// tesmarin-cli as users run it: its words, its exit status, and Ctrl+C.
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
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
        CliCase{"NoArguments", {}, 2, "", nullptr},
        CliCase{"TooFew", {"split", "film.avi"}, 2, "", nullptr},
        CliCase{"TooMany", {"join", "a", "b", "c"}, 2, "", nullptr},
        CliCase{"UnknownCommand", {"merge", "a", "b"}, 2, "", nullptr},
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
        // A refusal: the message, exit 1, nothing written.
        CliCase{"SplitMissing", {"split", "none.avi", "1"}, 1, "找不到文件！\n", ""},
        CliCase{
            "JoinNoOutput", {"join", "set.bin.dp0", ""}, 1, "请指定文件的保存路径和名字！\n", ""},
        CliCase{"JoinMissing", {"join", "none.dp0", "out"}, 1, "找不到文件！\n", ""},
        // An error: the error box's text on standard error. (The size texts have a table
        // of their own: SizeTexts, tests/BadInputTest.cpp.)
        CliCase{"JoinNoFolder",
                {"join", "set.bin.dp0", "no/such/out"},
                1,
                "文件夹 no/such 不存在，请另选保存位置！\n",
                ""},
        // Read-only: nobody to ask, so No; --yes answers Yes.
        CliCase{"ReadOnlyWithoutTerminal",
                {"split", "locked.avi", "1"},
                1,
                "此文件为只读文件，是否继续？\n没有终端可以回答，已按“否”处理（可加 --yes）！\n",
                "",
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
                "无法确定源文件 status 的大小，不能分割！\n",
                "",
                "",
                "status.dp0"},
        // A name with a leading "-" is a name, with or without "--".
        CliCase{"DashName", {"split", "-film.avi", "2"}, 0, "分割成功！\n", "", "-film.avi.dp1"},
        CliCase{"DashNameAfterMarker",
                {"split", "--", "-film.avi", "2"},
                0,
                "分割成功！\n",
                "",
                "-film.avi.dp1"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(status, 130);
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
