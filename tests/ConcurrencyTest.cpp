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
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "EngineRunner.h"
#include "HeldChild.h"
#include "NamedRow.h"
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

constexpr std::uint64_t kSourceBytes = 10000;

enum class Rival { Split, SplitOtherSize, Join, JoinElsewhere };

Outcome Start(EngineRunner& engine, const TestDir& dir, Rival run) {
  switch (run) {
    case Rival::Split:
      return engine.Split(dir / "film.avi", "1");
    case Rival::SplitOtherSize:
      return engine.Split(dir / "film.avi", "3");
    case Rival::Join:
      return engine.Join(dir / "film.avi.dp0", dir / "out.avi");
    case Rival::JoinElsewhere:
      break;
  }
  return engine.Join(dir / "film.avi.dp0", dir / "other.avi");
}

// A run on a thread of its own, held at its first copy until the test lets it go on. With
// one worker it writes nothing else meanwhile.
class HeldRun {
 public:
  explicit HeldRun(const std::function<Outcome(EngineRunner&)>& run) {
    FaultSeam::StartCounting();
    gate_.HoldAt(SysCall::Copy, 1);
    engine_.options.threads = 1;
    result_ = std::async(std::launch::async, [this, run] { return run(engine_); });
  }
  ~HeldRun() {
    gate_.Release();
    if (result_.valid()) result_.wait();
  }
  bool Held() { return gate_.WaitUntilHeld(); }
  Outcome Release() {
    gate_.Release();
    return result_.get();
  }

 private:
  RunGate gate_;
  EngineRunner engine_;
  std::future<Outcome> result_;
};

// A split of film.avi into pieces of size KB while another run holds the set: refused as
// busy, with nothing changed.
void ExpectSplitRefusedAsBusy(const TestDir& dir, const char* size) {
  const auto before = dir.Snapshot();
  EngineRunner split;
  EXPECT_EQ(split.Split(dir / "film.avi", size).kind, Outcome::Kind::Refused);
  EXPECT_EQ(split.notices.messages, std::vector<std::string>{texts::Busy("film.avi")});
  EXPECT_EQ(dir.Snapshot(), before) << "a split went ahead while another run held the set";
}

struct Pair {
  const char* name;
  Rival first;
  Rival second;
  bool secondRefused;
};

TESMARIN_ROW_PRINTS_ITS_NAME(Pair);

using TwoRuns = ::testing::TestWithParam<Pair>;

TEST_P(TwoRuns, NeverInterleave) {
  const Pair& c = GetParam();
  TestDir dir;
  dir.MakeFile("film.avi", kSourceBytes);
  {
    EngineRunner setUp;
    ASSERT_EQ(setUp.Split(dir / "film.avi", "2").kind, Outcome::Kind::Done);
  }

  HeldRun first([&](EngineRunner& engine) { return Start(engine, dir, c.first); });
  ASSERT_TRUE(first.Held());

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
  EXPECT_EQ(first.Release().kind, Outcome::Kind::Done);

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
    ::testing::Values(Pair{"SplitThenSplit", Rival::Split, Rival::SplitOtherSize, true},
                      Pair{"SplitThenJoin", Rival::SplitOtherSize, Rival::Join, true},
                      Pair{"JoinThenSplit", Rival::Join, Rival::SplitOtherSize, true},
                      Pair{"JoinThenJoinIntoTheSameOutput", Rival::Join, Rival::Join, true},
                      // Two readers of one set do not disturb each other.
                      Pair{"JoinThenJoinElsewhere", Rival::Join, Rival::JoinElsewhere, false}),
    testing::RowName());

// A process id means nothing in another PID namespace (a container sharing the folder),
// nor on another machine sharing a network folder: the lock alone says who is alive.
using OtherNamespace = ::testing::Test;

TEST_F(OtherNamespace, ASplitThereIsRefusedWhileOneHereHoldsTheSet) {
  TestDir dir;
  dir.MakeFile("film.avi", kSourceBytes);
  HeldRun here([&](EngineRunner& engine) { return engine.Split(dir / "film.avi", "1"); });
  ASSERT_TRUE(here.Held());
  const auto before = dir.Snapshot();

  const CliProcess::Result there = CliProcess::Run({"split", dir / "film.avi", "3"}, "",
                                                   {"unshare", "--pid", "--fork", "--mount-proc"});
  if (there.status != 1 && there.err.find("unshare") != std::string::npos) {
    here.Release();
    GTEST_SKIP() << "cannot make a PID namespace here (needs root): " << there.err;
  }
  EXPECT_EQ(there.status, 1) << there.err;
  EXPECT_EQ(there.err, CliProcess::Refusal(texts::Busy("film.avi")));
  EXPECT_EQ(dir.Snapshot(), before) << "the run in the other namespace touched the set";

  EXPECT_EQ(here.Release().kind, Outcome::Kind::Done);
  EXPECT_EQ(TestDir::SizeOf(dir / "film.avi.dp9"), kSourceBytes - 9 * 1024);
}

TEST_F(OtherNamespace, ASplitHereIsRefusedWhileOneThereHoldsTheSet) {
  TestDir dir;
  dir.MakeFile("film.avi", kSourceBytes);
  // The grandchild is process 1 of a namespace of its own; it splits, held in the copy.
  testing::HeldChild there(SysCall::Copy, 1, [&](const std::function<void()>& hold) {
    if (unshare(CLONE_NEWPID) != 0) return 77;
    const pid_t inner = fork();
    if (inner == 0) {
      hold();
      EngineRunner split;
      split.options.threads = 1;
      _exit(split.Split(dir / "film.avi", "1").kind == Outcome::Kind::Done ? 0 : 2);
    }
    int status = 0;
    waitpid(inner, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
  });
  pid_t pid = 0;
  if (!there.WaitUntilHeld(&pid)) {
    if (there.Release() == 77)
      GTEST_SKIP() << "cannot make a PID namespace here (needs root): " << std::strerror(EPERM);
    FAIL() << "the split in the other namespace never reached its copy";
  }
  EXPECT_EQ(pid, 1) << "the run there should be process 1 of its namespace";
  ExpectSplitRefusedAsBusy(dir, "3");

  EXPECT_EQ(there.Release(), 0) << "the run there failed";
  EXPECT_EQ(TestDir::SizeOf(dir / "film.avi.dp9"), kSourceBytes - 9 * 1024);
}

// The window's look at a set (Engine::Summarize) is a reader too: while a split holds the
// set it says so, and it ends as soon as the window stops it, however many pieces remain.
TEST(WindowLook, SaysBusyWhileASplitHoldsTheSetAndStopsWhenAsked) {
  TestDir dir;
  dir.MakeFile("film.avi", kSourceBytes);
  dir.LaySet("film.avi", kSourceBytes, 2048);  // an older set, which the split below replaces
  {
    HeldRun split([&](EngineRunner& engine) { return engine.Split(dir / "film.avi", "1"); });
    ASSERT_TRUE(split.Held());
    const SetSummary busy = Engine::Summarize(dir / "film.avi.dp0");
    EXPECT_EQ(busy.kind, SetSummary::Kind::Problem);
    EXPECT_EQ(busy.text, texts::Busy("film.avi"));
    EXPECT_EQ(split.Release().kind, Outcome::Kind::Done);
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
    dir.MakeFile("film.avi", kSourceBytes);
    EngineRunner setUp;
    ASSERT_EQ(setUp.Split(dir / "film.avi", "2").kind, Outcome::Kind::Done);
  }

  TestDir dir;
  TestDir out;
};

TEST_F(ReaderWithoutWriteAccess, HoldsOffTheOwnersResplit) {
  testing::HeldChild reader(SysCall::Copy, 1, [&](const std::function<void()>& hold) {
    if (!testing::OtherUser::Become(testing::OtherUser::kNobody)) return 125;
    hold();
    EngineRunner join;
    join.options.threads = 1;
    const Outcome outcome = join.Join(dir / "film.avi.dp0", out / "joined.avi");
    return outcome.kind == Outcome::Kind::Done ? 0 : 2;
  });
  ASSERT_TRUE(reader.WaitUntilHeld()) << "the reader never reached its copy";
  const auto before = dir.Snapshot();
  ExpectSplitRefusedAsBusy(dir, "3");

  EXPECT_EQ(reader.Release(), 0) << "the reader's join failed";
  EXPECT_TRUE(TestDir::SameBytes(out / "joined.avi", dir / "film.avi"));
  EXPECT_EQ(dir.Snapshot(), before) << "the reader left something in the owner's folder";
}

TEST_F(ReaderWithoutWriteAccess, StandsBackWhileTheOwnerResplits) {
  HeldRun owner([&](EngineRunner& engine) { return engine.Split(dir / "film.avi", "3"); });
  ASSERT_TRUE(owner.Held());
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

  EXPECT_EQ(owner.Release().kind, Outcome::Kind::Done);
  EXPECT_EQ(TestDir::SizeOf(dir / "film.avi.dp3"), kSourceBytes - 3 * 3072);
}

}  // namespace
}  // namespace tesmarin
