// A power cut, at the moment a split or a join reports success and at points inside its
// copy and its commit: on a loop-mounted ext4 that is shut down as a power cut would stop
// it (EXT4_IOC_SHUTDOWN without flushing the journal) and mounted again. Afterwards every
// name holds either its whole old file or its whole new one, a reported success is there,
// a join never reads a mix of two sets, and the next run finishes the job.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "CrashScenario.h"
#include "EngineRunner.h"
#include "TestDir.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::CrashScenario;
using testing::EngineRunner;
using testing::FolderSnapshot;
using testing::TestDir;
using Contents = CrashScenario::Contents;

// ext4's shutdown request, and its flag that drops what the journal has not committed.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kNoLogFlush = 2;

// A small ext4 in an image file, loop-mounted inside a test folder.
class LoopExt4 {
 public:
  explicit LoopExt4(const TestDir& dir) : image_(dir / "ext4.img"), at_(dir / "mnt") {
    const std::string make = "mkfs.ext4 -q -F '" + image_ + "' 64M >/dev/null 2>&1 && mkdir '" +
                             at_ + "' && mount -o loop '" + image_ + "' '" + at_ + "' 2>/dev/null";
    mounted_ = ::geteuid() == 0 && std::system(make.c_str()) == 0;
  }
  ~LoopExt4() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return at_; }
  std::string operator/(const std::string& name) const { return at_ + "/" + name; }

  // Everything laid so far is on the device.
  void Sync() const {
    const int fd = ::open(at_.c_str(), O_RDONLY | O_DIRECTORY);
    ::syncfs(fd);
    ::close(fd);
  }
  // The power goes: nothing more reaches the device, and what the journal has not
  // committed is lost.
  void PowerCut() const {
    const int fd = ::open(at_.c_str(), O_RDONLY | O_DIRECTORY);
    std::uint32_t flags = kNoLogFlush;
    ::ioctl(fd, kExt4Shutdown, &flags);
    ::close(fd);
  }
  // The machine comes back: the filesystem is mounted again and replays its journal.
  bool Remount() {
    if (::umount(at_.c_str()) != 0) return false;
    mounted_ = std::system(("mount -o loop '" + image_ + "' '" + at_ + "'").c_str()) == 0;
    return mounted_;
  }

 private:
  std::string image_;
  std::string at_;
  bool mounted_ = false;
};

struct Cut {
  const char* name;
  bool split;
  SysCall at;        // the power goes just before this call ...
  std::int64_t nth;  // ... the nth of its kind; 0: right after the run reports success
};

void PrintTo(const Cut& c, std::ostream* os) {
  *os << c.name;
}

// Five pieces of 64 KiB, the last short, over an older set of seven, or an older output.
CrashScenario ScenarioOf(const Cut& c) {
  return CrashScenario(c.split, 64 * 1024, 4 * 64 * 1024 + 999, "out.avi");
}

class PowerLoss : public ::testing::TestWithParam<Cut> {
 protected:
  void TearDown() override { FaultSeam::Reset(); }
};

TEST_P(PowerLoss, LeavesEachNameWholeAndASuccessOnTheDisk) {
  const Cut& c = GetParam();
  TestDir dir;
  LoopExt4 fs(dir);
  if (!fs.Mounted())
    GTEST_SKIP() << "cannot loop-mount an ext4 here (needs root, loop devices and mkfs.ext4)";
  const CrashScenario scenario = ScenarioOf(c);
  scenario.Lay(fs.Path());
  fs.Sync();
  const Contents before = CrashScenario::Visible(fs.Path());
  const Contents done = scenario.Done(before);

  EngineRunner engine;
  engine.options.workers = 1;
  if (c.nth > 0) {
    FaultSeam::StartCounting();
    FaultSeam::OnCall(c.at, c.nth, [&fs] { fs.PowerCut(); });
  }
  const Outcome outcome = scenario.Run(engine, fs.Path());
  const bool cutReached = c.nth == 0 || FaultSeam::Fired() || FaultSeam::Calls(c.at) >= c.nth;
  FaultSeam::Reset();
  ASSERT_TRUE(cutReached) << "the run never made the call to cut the power at";
  if (c.nth == 0) {
    ASSERT_EQ(outcome.kind, Outcome::Kind::Done) << outcome.errorText;
    fs.PowerCut();
  } else {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Failed) << "a run cut short reported success";
  }
  ASSERT_TRUE(fs.Remount()) << "the filesystem did not come back";

  const Contents after = CrashScenario::Visible(fs.Path());
  if (outcome.kind == Outcome::Kind::Done) {
    EXPECT_EQ(after, done) << "the success was lost";
  }
  for (const auto& [name, content] : after) {
    const bool old = before.count(name) && before.at(name) == content;
    const bool fresh = done.count(name) && done.at(name) == content;
    EXPECT_TRUE(old || fresh) << name << " holds neither its whole old nor its whole new file";
  }
  for (const auto& [name, content] : before)
    EXPECT_TRUE(after.count(name) || !done.count(name)) << name << " is lost";

  // A join right away reads one whole set: the old one, or the new one once the split it
  // finds cut short in its commit is finished.
  if (c.split) {
    EXPECT_EQ(CrashScenario::JoinReadsOneWholeSet(fs.Path(), before), "");
  }
  EngineRunner next;
  ASSERT_EQ(scenario.Run(next, fs.Path()).kind, Outcome::Kind::Done);
  EXPECT_EQ(CrashScenario::Visible(fs.Path()), done);
  for (const auto& [name, entry] : FolderSnapshot::Of(fs.Path()))
    EXPECT_NE(name[0], '.') << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerLoss,
    ::testing::Values(Cut{"SplitRightAfterSuccess", true, SysCall::Count, 0},
                      Cut{"SplitWhileCopying", true, SysCall::Copy, 3},
                      Cut{"SplitBeforeItsJournalIsOnTheDisk", true, SysCall::Syncfs, 2},
                      Cut{"SplitBetweenTwoPieces", true, SysCall::Link, 3},
                      Cut{"SplitBeforeTheStalePiecesGo", true, SysCall::Rename, 6},
                      Cut{"SplitBeforeTheFolderSync", true, SysCall::Fsync, 1},
                      Cut{"JoinRightAfterSuccess", false, SysCall::Count, 0},
                      Cut{"JoinWhileCopying", false, SysCall::Copy, 3},
                      Cut{"JoinBeforeTheRename", false, SysCall::Rename, 1},
                      Cut{"JoinBeforeTheFolderSync", false, SysCall::Fsync, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesmarin
