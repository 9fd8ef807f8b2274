// Names near the 255-byte limit: the hidden working names are shortened there, and must
// still never collide, so that a split of such a name either succeeds or leaves every old
// file as it was, and the next run sweeps exactly its own leftovers.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "EngineRunner.h"
#include "TestDir.h"
#include "engine/api/Texts.h"
#include "engine/commit/WorkingNames.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::EngineRunner;
using testing::FolderSnapshot;
using testing::TestDir;

// A name of exactly bytes bytes, mostly Chinese (3 bytes a character), so that a cut
// could fall inside a character.
std::string NameOf(std::size_t bytes, char first = 'n') {
  std::string name(1, first);
  while (name.size() + 3 <= bytes) name += "影";
  name.resize(bytes, 'x');
  return name;
}

// The highest piece number whose name still fits in 255 bytes, at most 130.
int HighestFitting(std::size_t length) {
  int k = 130;
  while (length + 3 + std::to_string(k).size() > 255) k = k / 10;
  return k;
}

class LongNames : public ::testing::TestWithParam<std::size_t> {
 protected:
  // A 5,000-byte source beside an old set of it with as many pieces as its name allows,
  // in a mode of their own.
  std::string Lay() {
    const std::string source = dir.MakeFile(NameOf(GetParam()), 5000, 1);
    for (int k = 0; k <= HighestFitting(GetParam()); ++k)
      chmod(dir.MakeFile(NameOf(GetParam()) + ".dp" + std::to_string(k), 700, 10 + k).c_str(),
            0640);
    return source;
  }

  TestDir dir;
};

TEST_P(LongNames, AFailedSplitLeavesEveryOldFileAndAGoodOneJoinsBack) {
  const std::string source = Lay();
  const auto before = dir.Snapshot();
  // The commit fails at its third rename, after two new pieces took their names: the
  // old ones must all come back.
  EngineRunner failing;
  failing.options.threads = 1;
  FaultSeam::FailNth(SysCall::Rename, 3, EIO);
  EXPECT_EQ(failing.Split(source, "1").errorText, "I/O error 5.");
  FaultSeam::Reset();
  EXPECT_EQ(dir.Snapshot(), before);

  EngineRunner engine;
  ASSERT_EQ(engine.Split(source, "1").kind, Outcome::Kind::Done);
  for (int k = 5; k <= HighestFitting(GetParam()); ++k)
    EXPECT_NE(access((source + ".dp" + std::to_string(k)).c_str(), F_OK), 0) << k;
  ASSERT_EQ(engine.Join(source + ".dp0", dir / "joined").kind, Outcome::Kind::Done);
  EXPECT_TRUE(TestDir::SameBytes(dir / "joined", source));
  for (const auto& [name, image] : dir.Snapshot()) EXPECT_NE(name[0], '.') << name;
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNames,
                         ::testing::Values(200, 216, 217, 229, 232, 240, 245, 249, 250, 251),
                         [](const auto& info) { return std::to_string(info.param); });

// Sets the immutable flag of path (on or off), as chattr does; false where the
// filesystem or the user cannot.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY);
  int flags = 0;
  bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return done;
}

// An old piece that cannot be removed (immutable) stops a split of a long name in its
// commit: every one of the many old pieces is still there afterwards.
TEST(LongNamesLimit, AnOldPieceThatCannotGoStopsTheSplitAndKeepsTheOthers) {
  TestDir dir;
  const std::string name = NameOf(229);
  const std::string source = dir.MakeFile(name, 5000, 1);
  for (int k = 0; k <= 130; ++k) dir.MakeFile(name + ".dp" + std::to_string(k), 1000, 10 + k);
  const std::string stuck = source + ".dp125";
  if (!SetImmutable(stuck, true)) GTEST_SKIP() << "cannot make a file immutable here";
  const auto before = dir.Snapshot();
  EngineRunner engine;
  const Outcome outcome = engine.Split(source, "1000");
  EXPECT_TRUE(SetImmutable(stuck, false));
  EXPECT_EQ(outcome.errorText, "File access denied.");
  EXPECT_EQ(dir.Snapshot(), before);
}

// A name whose pieces would not fit: refused with the name's error before anything is
// written, and the old pieces stay.
TEST(LongNamesLimit, PiecesWhoseNamesDoNotFitAreRefusedWhole) {
  TestDir dir;
  const std::string source = dir.MakeFile(NameOf(251), 20000, 1);
  dir.MakeFile(NameOf(251) + ".dp3", 10, 2);
  const auto before = dir.Snapshot();
  EngineRunner engine;
  EXPECT_EQ(engine.Split(source, "1").errorText, "Invalid filename.");  // .dp10 is 256 bytes
  EXPECT_EQ(dir.Snapshot(), before);
}

// A killed split of a long name leaves shortened leftovers; so does one of a sibling whose
// name starts the same. The next split of the first name clears its own leftovers and
// leaves the sibling's to the sibling's next run.
TEST(LongNamesLeftovers, TheNextRunSweepsItsOwnAndNoSiblings) {
  TestDir dir;
  const std::string ours = NameOf(240, 'o');
  std::string sibling = ours;
  sibling.back() = 's';
  for (const std::string& name : {ours, sibling}) {
    dir.MakeFile(name, 5000, 1);
    const pid_t child = fork();
    if (child == 0) {
      FaultSeam::StartCounting();
      FaultSeam::OnCall(SysCall::Copy, 3, [] { kill(getpid(), SIGKILL); });
      EngineRunner engine;
      engine.options.threads = 1;
      engine.Split(dir / name, "1");
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // The hidden files now: each run's working pieces and the lock file it never removed.
  const auto hiddenOf = [&dir] {
    FolderSnapshot::Entries hidden;
    for (const auto& [name, image] : dir.Snapshot())
      if (name[0] == '.') {
        EXPECT_LE(name.size(), 255u);
        hidden[name] = image;
      }
    return hidden;
  };
  const auto both = hiddenOf();
  ASSERT_GE(both.size(), 6u) << "the killed runs left too few working files";

  EngineRunner engine;
  ASSERT_EQ(engine.Split(dir / ours, "1").kind, Outcome::Kind::Done);
  // Exactly the sibling's leftovers stay: its lock file and its three pieces in the works.
  FolderSnapshot::Entries siblings;
  for (const std::string& path :
       {WorkingNames::OfKey(dir.Path(), sibling, WorkingNames::Kind::Lock),
        WorkingNames::For(dir / (sibling + ".dp0"), WorkingNames::Kind::New),
        WorkingNames::For(dir / (sibling + ".dp1"), WorkingNames::Kind::New),
        WorkingNames::For(dir / (sibling + ".dp2"), WorkingNames::Kind::New)}) {
    const std::string name = path.substr(dir.Path().size() + 1);
    ASSERT_TRUE(both.count(name)) << "the sibling's run left no " << name;
    siblings[name] = both.at(name);
  }
  EXPECT_EQ(hiddenOf(), siblings);
  ASSERT_EQ(engine.Split(dir / sibling, "1").kind, Outcome::Kind::Done);
  for (const auto& [name, image] : dir.Snapshot()) EXPECT_NE(name[0], '.') << name;
}

}  // namespace
}  // namespace tesmarin
