// A power cut, at the moment a split or a join reports success and at points inside its
// copy and its commit: on a loop-mounted ext4 or xfs that is shut down as a power cut would
// stop it (the shutdown request without flushing the log) and mounted again. Afterwards
// every name holds either its whole old file or its whole new one, a reported success is
// there and leaves no journal behind, a join never reads a mix of two sets, and the next
// run finishes the job. A journal that a cut kept is never executed once the files it
// speaks of are gone.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CrashScenario.h"
#include "EngineRunner.h"
#include "NamedRow.h"
#include "TestDir.h"
#include "engine/api/Texts.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::CrashScenario;
using testing::EngineRunner;
using testing::FolderSnapshot;
using testing::TestDir;
using Contents = CrashScenario::Contents;

// The shutdown request of ext4 and xfs (the same number), and its flag that drops what the
// filesystem's log has not committed.
constexpr unsigned long kShutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kNoLogFlush = 2;

enum class Fs { Ext4, Xfs };

// A small ext4 or xfs in an image file, loop-mounted inside a test folder.
class LoopFilesystem {
 public:
  LoopFilesystem(const TestDir& dir, Fs fs) : image_(dir / "fs.img"), at_(dir / "mnt") {
    // xfs wants 300 MB at least; the image is sparse.
    const std::string make =
        (fs == Fs::Ext4 ? "mkfs.ext4 -q -F '" + image_ + "' 64M"
                        : "truncate -s 320M '" + image_ + "' && mkfs.xfs -q -f '" + image_ + "'") +
        " >/dev/null 2>&1 && mkdir '" + at_ + "' && mount -o loop '" + image_ + "' '" + at_ +
        "' 2>/dev/null";
    mounted_ = ::geteuid() == 0 && std::system(make.c_str()) == 0;
  }
  ~LoopFilesystem() {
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
  // The power goes: nothing more reaches the device, and what the log has not committed
  // is lost.
  void PowerCut() const {
    const int fd = ::open(at_.c_str(), O_RDONLY | O_DIRECTORY);
    std::uint32_t flags = kNoLogFlush;
    ::ioctl(fd, kShutdown, &flags);
    ::close(fd);
  }
  // The machine comes back: the filesystem is mounted again and replays its log.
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

constexpr char kNoLoopMount[] =
    "cannot loop-mount the filesystem here (needs root, loop devices, mkfs.ext4 and mkfs.xfs)";
const std::string kJournal = ".film.avi.tesmarin-commit";

struct Cut {
  const char* name;
  bool split;
  SysCall at;        // the power goes just before this call ...
  std::int64_t nth;  // ... the nth of its kind; 0: right after the run reports success
  Fs fs = Fs::Ext4;
};

std::string CutName(const Cut& c) {
  return std::string(c.name) + (c.fs == Fs::Xfs ? "OnXfs" : "");
}

void PrintTo(const Cut& c, std::ostream* os) {
  *os << CutName(c);
}

// Five pieces of 64 KiB, the last short, over an older set of seven, or an older output.
CrashScenario ScenarioOf(const Cut& c) {
  return CrashScenario(c.split, 64 * 1024, 4 * 64 * 1024 + 999, "out.avi");
}

// Runs run with the power cut just before the nth call of kind at (nth 0: right after the
// run reports success), and brings the filesystem back; outcome is the run's.
void RunThroughACut(LoopFilesystem& fs, SysCall at, std::int64_t nth,
                    const std::function<Outcome()>& run, Outcome& outcome) {
  if (nth > 0) {
    FaultSeam::StartCounting();
    FaultSeam::OnCall(at, nth, [&fs] { fs.PowerCut(); });
  }
  outcome = run();
  const bool cutReached = nth == 0 || FaultSeam::Fired() || FaultSeam::Calls(at) >= nth;
  FaultSeam::Reset();
  ASSERT_TRUE(cutReached) << "the run never made the call to cut the power at";
  if (nth == 0) {
    ASSERT_EQ(outcome.kind, Outcome::Kind::Done) << outcome.errorText;
    fs.PowerCut();
  } else {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Failed) << "a run cut short reported success";
  }
  ASSERT_TRUE(fs.Remount()) << "the filesystem did not come back";
}

using PowerLoss = ::testing::TestWithParam<Cut>;

TEST_P(PowerLoss, LeavesEachNameWholeAndASuccessOnTheDisk) {
  const Cut& c = GetParam();
  TestDir dir;
  LoopFilesystem fs(dir, c.fs);
  if (!fs.Mounted()) GTEST_SKIP() << kNoLoopMount;
  const CrashScenario scenario = ScenarioOf(c);
  scenario.Lay(fs.Path());
  fs.Sync();
  const Contents before = CrashScenario::Visible(fs.Path());
  const Contents done = scenario.Done(before);

  EngineRunner engine;
  engine.options.threads = 1;
  Outcome outcome;
  RunThroughACut(
      fs, c.at, c.nth, [&] { return scenario.Run(engine, fs.Path()); }, outcome);
  if (HasFatalFailure()) return;

  const Contents after = CrashScenario::Visible(fs.Path());
  if (outcome.kind == Outcome::Kind::Done) {
    EXPECT_EQ(after, done) << "the success was lost";
    // Its removal was on the disk before the success was reported: a journal that came
    // back would speak of files that the user may since have replaced.
    EXPECT_NE(::access((fs / kJournal).c_str(), F_OK), 0) << "the journal outlived its run";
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

// Each cut on ext4, and again on xfs, whose log let a journal's removal come back after a
// cut until the folder was synced. Not the cuts just before a folder's sync: once shut
// down, xfs answers that sync with success and writes nothing, which a real power cut,
// stopping the run as well, never lets anyone see.
std::vector<Cut> OnBothFilesystems(std::vector<Cut> cuts) {
  const std::size_t ext4 = cuts.size();
  for (std::size_t i = 0; i < ext4; ++i) {
    if (cuts[i].at == SysCall::Fsync) continue;
    cuts.push_back(cuts[i]);
    cuts.back().fs = Fs::Xfs;
  }
  return cuts;
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerLoss,
                         ::testing::ValuesIn(OnBothFilesystems(
                             {Cut{"SplitRightAfterSuccess", true, SysCall::Count, 0},
                              Cut{"SplitWhileCopying", true, SysCall::Copy, 3},
                              Cut{"SplitBeforeItsJournalIsOnTheDisk", true, SysCall::Syncfs, 2},
                              Cut{"SplitBetweenTwoPieces", true, SysCall::Link, 3},
                              Cut{"SplitBeforeTheStalePiecesGo", true, SysCall::Rename, 6},
                              Cut{"SplitBeforeTheFolderSync", true, SysCall::Fsync, 1},
                              Cut{"JoinRightAfterSuccess", false, SysCall::Count, 0},
                              Cut{"JoinWhileCopying", false, SysCall::Copy, 3},
                              Cut{"JoinBeforeTheRename", false, SysCall::Rename, 1},
                              Cut{"JoinBeforeTheFolderSync", false, SysCall::Fsync, 2}})),
                         [](const auto& info) { return CutName(info.param); });

// A journal that a power cut kept (here: the power goes just before the split removes it)
// describes the set it committed. Once a complete set of the same name is copied over that
// one, the journal speaks of files that are gone: a run that finds it never executes it,
// reports it, and reads, joins and re-splits the copied set as it is.
using StaleJournal = ::testing::TestWithParam<Fs>;

TEST_P(StaleJournal, NeverTouchesASetCopiedInLater) {
  TestDir dir;
  LoopFilesystem fs(dir, GetParam());
  if (!fs.Mounted()) GTEST_SKIP() << kNoLoopMount;
  const CrashScenario scenario(true, 64 * 1024, 4 * 64 * 1024 + 999, "out.avi");
  scenario.Lay(fs.Path());
  fs.Sync();
  EngineRunner split;
  FaultSeam::StartCounting();
  FaultSeam::OnCall(SysCall::Unlink, 1, [&fs] { fs.PowerCut(); });  // the journal's removal
  EXPECT_EQ(scenario.Run(split, fs.Path()).kind, Outcome::Kind::Done);
  FaultSeam::Reset();
  ASSERT_TRUE(fs.Remount());
  ASSERT_EQ(::access((fs / kJournal).c_str(), F_OK), 0) << "the journal's removal was not cut";

  // A set of another source, in ten pieces of 32 KiB, copied over the five of the split.
  TestDir elsewhere;
  const std::string copied = elsewhere.LaySet("film.avi", 10 * 32 * 1024 - 5, 32 * 1024, 77);
  for (const auto& [name, entry] : elsewhere.Snapshot())
    std::filesystem::copy_file(elsewhere / name, fs / name,
                               std::filesystem::copy_options::overwrite_existing);
  ::unlink((fs / "film.avi").c_str());
  const auto before = FolderSnapshot::Of(fs.Path());

  EngineRunner verify;
  EXPECT_EQ(verify.Verify(fs / "film.avi.dp0").kind, Outcome::Kind::Done);
  EXPECT_EQ(verify.notices.messages,
            (std::vector<std::string>{texts::JournalIgnored(kJournal), texts::kSetWhole}));
  EXPECT_EQ(FolderSnapshot::Of(fs.Path()), before) << "a check of the copied set changed it";

  EngineRunner join;
  ASSERT_EQ(join.Join(fs / "film.avi.dp0", dir / "joined").kind, Outcome::Kind::Done);
  EXPECT_TRUE(TestDir::HoldsBytes(dir / "joined", copied));
  EXPECT_EQ(FolderSnapshot::Of(fs.Path()), before);

  // A writer clears the journal away, and then does its own work.
  std::filesystem::copy_file(dir / "joined", fs / "film.avi");
  EngineRunner resplit;
  ASSERT_EQ(resplit.Split(fs / "film.avi", "32").kind, Outcome::Kind::Done);
  EXPECT_EQ(resplit.notices.messages,
            (std::vector<std::string>{texts::JournalIgnored(kJournal), texts::kSplitDone}));
  for (const auto& [name, entry] : FolderSnapshot::Of(fs.Path()))
    EXPECT_NE(name[0], '.') << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(Filesystems, StaleJournal, ::testing::Values(Fs::Ext4, Fs::Xfs),
                         [](const auto& info) {
                           return std::string(info.param == Fs::Ext4 ? "Ext4" : "Xfs");
                         });

}  // namespace
}  // namespace tesmarin

namespace tesmarin {
namespace {

// A power cut in a split that writes recovery pieces over an older set (with a stale
// recovery piece of the name), and in a repair. Afterwards every data piece holds its old
// or its new bytes, the next run of the same kind finishes the job, and the set then joins
// and verifies whole with recovery pieces that can rebuild it.
struct RecoveryCut {
  const char* name;
  bool repair;
  SysCall at;
  std::int64_t nth;  // 0: right after the run reports success
  Fs fs = Fs::Ext4;
};

TESMARIN_ROW_PRINTS_ITS_NAME(RecoveryCut);

using RecoveryPowerLoss = ::testing::TestWithParam<RecoveryCut>;

TEST_P(RecoveryPowerLoss, LeavesTheOldOrTheNewSetAndTheNextRunFinishes) {
  const RecoveryCut& c = GetParam();
  TestDir dir;
  LoopFilesystem fs(dir, c.fs);
  if (!fs.Mounted()) GTEST_SKIP() << kNoLoopMount;
  const CrashScenario scenario(true, 64 * 1024, 4 * 64 * 1024 + 999, "out.avi");
  scenario.Lay(fs.Path());
  SplitRequest split{fs / "film.avi", "64"};
  split.recovery = 2;
  split.checksum = true;
  Contents made;  // the set as the split makes it, for a repair to give back
  if (c.repair) {
    EngineRunner first;
    ASSERT_EQ(first.Split(split).kind, Outcome::Kind::Done);
    made = CrashScenario::Visible(fs.Path());
    ASSERT_EQ(::unlink((fs / "film.avi.dp1").c_str()), 0);
    ASSERT_EQ(::truncate((fs / "film.avi.dpr0").c_str(), 100), 0);
  } else {
    std::FILE* stale = std::fopen((fs / "film.avi.dpr3").c_str(), "wb");
    std::fputs("an older split's", stale);
    std::fclose(stale);
  }
  fs.Sync();
  const Contents before = CrashScenario::Visible(fs.Path());
  const auto run = [&](EngineRunner& engine) {
    return c.repair ? engine.Repair(fs / "film.avi.dp0") : engine.Split(split);
  };

  EngineRunner engine;
  engine.options.threads = 1;
  Outcome outcome;
  RunThroughACut(
      fs, c.at, c.nth, [&] { return run(engine); }, outcome);
  if (HasFatalFailure()) return;

  const Contents after = CrashScenario::Visible(fs.Path());
  const std::string source = before.at("film.avi");
  for (const auto& [name, content] : after) {
    // The data pieces; the list and the recovery pieces are checked by the verify below.
    if (name.find(".dp") == std::string::npos || name.find(".dpr") != std::string::npos ||
        name.ends_with(".sha256"))
      continue;
    const bool old = before.count(name) && before.at(name) == content;
    const bool fresh =
        c.repair ? made.at(name) == content
                 : scenario.Done(before).count(name) && scenario.Done(before).at(name) == content;
    EXPECT_TRUE(old || fresh) << name << " holds neither its whole old nor its whole new file";
  }
  if (outcome.kind == Outcome::Kind::Done) {
    EXPECT_NE(::access((fs / kJournal).c_str(), F_OK), 0) << "the journal outlived its run";
    if (c.repair) {
      EXPECT_EQ(after, made) << "the repair was lost";
    }
  }

  EngineRunner next;
  ASSERT_EQ(run(next).kind, Outcome::Kind::Done) << next.notices.messages.back();
  if (c.repair) {
    EXPECT_EQ(CrashScenario::Visible(fs.Path()), made);
  }
  EXPECT_NE(::access((fs / "film.avi.dpr3").c_str(), F_OK), 0) << "a stale recovery piece stayed";
  EXPECT_EQ(CrashScenario::RecoveredSetProblem(fs.Path(), source), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryPowerLoss,
    ::testing::Values(
        RecoveryCut{"SplitRightAfterSuccess", false, SysCall::Count, 0},
        RecoveryCut{"SplitBeforeItsJournalIsOnTheDisk", false, SysCall::Syncfs, 2},
        RecoveryCut{"SplitBetweenTwoRenames", false, SysCall::Rename, 3},
        RecoveryCut{"SplitBetweenTwoRenamesOnXfs", false, SysCall::Rename, 3, Fs::Xfs},
        RecoveryCut{"RepairRightAfterSuccess", true, SysCall::Count, 0},
        RecoveryCut{"RepairBeforeItsJournalIsOnTheDisk", true, SysCall::Syncfs, 2},
        RecoveryCut{"RepairBetweenTwoRenames", true, SysCall::Rename, 2},
        RecoveryCut{"RepairBetweenTwoRenamesOnXfs", true, SysCall::Rename, 2, Fs::Xfs}),
    testing::RowName());

}  // namespace
}  // namespace tesmarin
