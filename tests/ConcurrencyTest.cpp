// Two runs on the same set at the same time, also from another PID namespace: the second
// is refused with a message while the first holds the set, and the two never interleave.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "EngineRunner.h"
#include "OtherUser.h"
#include "RunGate.h"
#include "TestDir.h"
#include "engine/api/Texts.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::CliProcess;
using testing::EngineRunner;
using testing::RunGate;
using testing::TestDir;

constexpr std::uint64_t kSource = 10000;

enum class Run { Split, SplitOtherSize, Join, JoinElsewhere };

Outcome Start(EngineRunner& engine, const TestDir& dir, Run run) {
  switch (run) {
    case Run::Split:
      return engine.Split(dir / "film.avi", "1");
    case Run::SplitOtherSize:
      return engine.Split(dir / "film.avi", "3");
    case Run::Join:
      return engine.Join(dir / "film.avi.dp0", dir / "out.avi");
    case Run::JoinElsewhere:
      break;
  }
  return engine.Join(dir / "film.avi.dp0", dir / "other.avi");
}

struct Pair {
  const char* name;
  Run first;
  Run second;
  bool secondRefused;
};

void PrintTo(const Pair& c, std::ostream* os) {
  *os << c.name;
}

class TwoRuns : public ::testing::TestWithParam<Pair> {
 protected:
  void TearDown() override { FaultSeam::Reset(); }
};

TEST_P(TwoRuns, NeverInterleave) {
  const Pair& c = GetParam();
  TestDir dir;
  dir.MakeFile("film.avi", kSource);
  {
    EngineRunner setUp;
    ASSERT_EQ(setUp.Split(dir / "film.avi", "2").kind, Outcome::Kind::Done);
  }

  RunGate gate;
  FaultSeam::StartCounting();
  gate.HoldAt(SysCall::Copy, 1);
  EngineRunner first;
  first.options.workers = 1;  // held at its first copy, it writes nothing else meanwhile
  auto firstRun = std::async(std::launch::async, [&] { return Start(first, dir, c.first); });
  ASSERT_TRUE(gate.WaitUntilHeld());

  const auto before = dir.Snapshot();
  EngineRunner second;
  const Outcome outcome = Start(second, dir, c.second);
  if (c.secondRefused) {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Refused);
    ASSERT_EQ(second.notices.messages.size(), 1u);
    EXPECT_NE(second.notices.messages[0].find("正在被另一个分割或合并使用"), std::string::npos)
        << second.notices.messages[0];
    EXPECT_EQ(dir.Snapshot(), before) << "the refused run changed something";
  } else {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Done);
  }
  gate.Release();
  EXPECT_EQ(firstRun.get().kind, Outcome::Kind::Done);

  // What is left is the first run's work, whole: the set joins back to the source.
  EngineRunner check;
  ASSERT_EQ(check.Join(dir / "film.avi.dp0", dir / "check.avi").kind, Outcome::Kind::Done);
  EXPECT_TRUE(TestDir::SameBytes(dir / "check.avi", dir / "film.avi"));
  for (const char* output : {"out.avi", "other.avi"})
    if (access((dir / output).c_str(), F_OK) == 0) {
      EXPECT_TRUE(TestDir::SameBytes(dir / output, dir / "film.avi")) << output;
    }
  for (const auto& [name, entry] : dir.Snapshot()) EXPECT_NE(name[0], '.') << "left: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoRuns,
    ::testing::Values(Pair{"SplitThenSplit", Run::Split, Run::SplitOtherSize, true},
                      Pair{"SplitThenJoin", Run::SplitOtherSize, Run::Join, true},
                      Pair{"JoinThenSplit", Run::Join, Run::SplitOtherSize, true},
                      Pair{"JoinThenJoinIntoTheSameOutput", Run::Join, Run::Join, true},
                      // Two readers of one set do not disturb each other.
                      Pair{"JoinThenJoinElsewhere", Run::Join, Run::JoinElsewhere, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A process id means nothing in another PID namespace (a container sharing the folder),
// nor on another machine sharing a network folder: the lock alone says who is alive.
class OtherNamespace : public ::testing::Test {
 protected:
  void TearDown() override { FaultSeam::Reset(); }
};

TEST_F(OtherNamespace, ASplitThereIsRefusedWhileOneHereHoldsTheSet) {
  TestDir dir;
  dir.MakeFile("film.avi", kSource);
  RunGate gate;
  FaultSeam::StartCounting();
  gate.HoldAt(SysCall::Copy, 1);
  EngineRunner here;
  here.options.workers = 1;  // held at its first copy, it writes nothing else meanwhile
  auto run = std::async(std::launch::async, [&] { return here.Split(dir / "film.avi", "1"); });
  ASSERT_TRUE(gate.WaitUntilHeld());
  const auto before = dir.Snapshot();

  const CliProcess::Result there = CliProcess::Run({"split", dir / "film.avi", "3"}, "",
                                                   {"unshare", "--pid", "--fork", "--mount-proc"});
  if (there.status != 1 && there.err.find("unshare") != std::string::npos) {
    gate.Release();
    run.get();
    GTEST_SKIP() << "cannot make a PID namespace here (needs root): " << there.err;
  }
  EXPECT_EQ(there.status, 1) << there.err;
  EXPECT_EQ(there.out, texts::Busy("film.avi") + "\n");
  EXPECT_EQ(dir.Snapshot(), before) << "the run in the other namespace touched the set";

  gate.Release();
  EXPECT_EQ(run.get().kind, Outcome::Kind::Done);
  EXPECT_EQ(TestDir::SizeOf(dir / "film.avi.dp9"), kSource - 9 * 1024);
}

TEST_F(OtherNamespace, ASplitHereIsRefusedWhileOneThereHoldsTheSet) {
  TestDir dir;
  dir.MakeFile("film.avi", kSource);
  int held[2];
  int go[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The grandchild is process 1 of a namespace of its own; it splits, held in the copy.
    if (unshare(CLONE_NEWPID) != 0) _exit(77);
    const pid_t inner = fork();
    if (inner == 0) {
      FaultSeam::StartCounting();
      FaultSeam::OnCall(SysCall::Copy, 1, [&] {
        char byte = static_cast<char>(getpid());  // 1 in its namespace
        if (write(held[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
      });
      EngineRunner there;
      there.options.workers = 1;
      _exit(there.Split(dir / "film.avi", "1").kind == Outcome::Kind::Done ? 0 : 2);
    }
    int status = 0;
    waitpid(inner, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
  }
  close(held[1]);
  close(go[0]);
  char pid = 0;
  if (read(held[0], &pid, 1) != 1) {
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
      GTEST_SKIP() << "cannot make a PID namespace here (needs root): " << std::strerror(EPERM);
    FAIL() << "the split in the other namespace never reached its copy";
  }
  EXPECT_EQ(pid, 1) << "the run there should be process 1 of its namespace";
  const auto before = dir.Snapshot();

  EngineRunner here;
  EXPECT_EQ(here.Split(dir / "film.avi", "3").kind, Outcome::Kind::Refused);
  EXPECT_EQ(here.notices.messages, std::vector<std::string>{texts::Busy("film.avi")});
  EXPECT_EQ(dir.Snapshot(), before) << "the run here swept the live run's files";

  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run there failed";
  EXPECT_EQ(TestDir::SizeOf(dir / "film.avi.dp9"), kSource - 9 * 1024);
  close(held[0]);
  close(go[1]);
}

// The window's look at a set (Engine::Summarize) is a reader too: while a split holds the
// set it says so, and it ends as soon as the window stops it, however many pieces remain.
TEST(WindowLook, SaysBusyWhileASplitHoldsTheSetAndStopsWhenAsked) {
  TestDir dir;
  dir.MakeFile("film.avi", kSource);
  dir.LaySet("film.avi", kSource, 2048);  // an older set, which the split below replaces
  {
    RunGate gate;
    FaultSeam::StartCounting();
    gate.HoldAt(SysCall::Copy, 1);
    EngineRunner split;
    split.options.workers = 1;
    auto run = std::async(std::launch::async, [&] { return split.Split(dir / "film.avi", "1"); });
    ASSERT_TRUE(gate.WaitUntilHeld());
    const SetSummary busy = Engine::Summarize(dir / "film.avi.dp0");
    EXPECT_EQ(busy.kind, SetSummary::Kind::Problem);
    EXPECT_EQ(busy.text, texts::Busy("film.avi"));
    gate.Release();
    EXPECT_EQ(run.get().kind, Outcome::Kind::Done);
    FaultSeam::Reset();
  }
  dir.LaySet("many", 5000, 1);  // 5,001 pieces of one byte
  EXPECT_EQ(Engine::Summarize(dir / "many.dp0").count, 5001);
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(Engine::Summarize(dir / "many.dp0", stopped.get_token()).kind,
            SetSummary::Kind::NotASet);
}

// A reader who may not write the set's folder (another user's) cannot make a lock file
// there; it marks the set on the folder instead, and the folder's owner, who may re-split
// at any time, stands back while the mark is there. The other way round, a reader finds
// the owner's lock file and stands back. Neither leaves anything in the folder.
class ReaderWithoutWriteAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::OtherUser::Available()) GTEST_SKIP() << "running as another user needs root";
    ::chmod(dir.Path().c_str(), 0755);  // the owner's folder: others may read it
    ::chmod(out.Path().c_str(), 0777);  // where the reader writes its output
    dir.MakeFile("film.avi", kSource);
    EngineRunner setUp;
    ASSERT_EQ(setUp.Split(dir / "film.avi", "2").kind, Outcome::Kind::Done);
  }
  void TearDown() override { FaultSeam::Reset(); }

  TestDir dir;
  TestDir out;
};

TEST_F(ReaderWithoutWriteAccess, HoldsOffTheOwnersResplit) {
  int held[2];
  int go[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t reader = testing::OtherUser::Fork(testing::OtherUser::kNobody);
  if (reader == 0) {
    FaultSeam::StartCounting();
    FaultSeam::OnCall(SysCall::Copy, 1, [&] {
      char byte = 'h';
      if (write(held[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
    });
    EngineRunner join;
    join.options.workers = 1;
    const Outcome outcome = join.Join(dir / "film.avi.dp0", out / "joined.avi");
    _exit(outcome.kind == Outcome::Kind::Done ? 0 : 2);
  }
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1) << "the reader never reached its copy";
  const auto before = dir.Snapshot();
  EngineRunner owner;
  EXPECT_EQ(owner.Split(dir / "film.avi", "3").kind, Outcome::Kind::Refused);
  EXPECT_EQ(owner.notices.messages, std::vector<std::string>{texts::Busy("film.avi")});
  EXPECT_EQ(dir.Snapshot(), before) << "the owner's split went ahead under the reader";

  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader's join failed";
  EXPECT_TRUE(TestDir::SameBytes(out / "joined.avi", dir / "film.avi"));
  EXPECT_EQ(dir.Snapshot(), before) << "the reader left something in the owner's folder";
  for (int fd : {held[0], held[1], go[0], go[1]}) close(fd);
}

TEST_F(ReaderWithoutWriteAccess, StandsBackWhileTheOwnerResplits) {
  RunGate gate;
  FaultSeam::StartCounting();
  gate.HoldAt(SysCall::Copy, 1);
  EngineRunner owner;
  owner.options.workers = 1;
  auto split = std::async(std::launch::async, [&] { return owner.Split(dir / "film.avi", "3"); });
  ASSERT_TRUE(gate.WaitUntilHeld());
  const auto before = dir.Snapshot();

  EXPECT_EQ(testing::OtherUser::Run(testing::OtherUser::kNobody,
                                    [&] {
                                      EngineRunner join;
                                      join.Join(dir / "film.avi.dp0", out / "joined.avi");
                                      return join.notices.messages.empty()
                                                 ? std::string("no message")
                                                 : join.notices.messages.front();
                                    }),
            texts::Busy("film.avi"));
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_FALSE(std::filesystem::exists(out / "joined.avi"));

  gate.Release();
  EXPECT_EQ(split.get().kind, Outcome::Kind::Done);
  EXPECT_EQ(TestDir::SizeOf(dir / "film.avi.dp3"), kSource - 3 * 3072);
}

}  // namespace
}  // namespace tesmarin
