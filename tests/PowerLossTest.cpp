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

#include "EngineRunner.h"
#include "FaultSeam.h"
#include "TestDir.h"

namespace tesmarin {
namespace {

using testing::EngineRunner;
using testing::FolderSnapshot;
using testing::TestDir;
using Contents = std::map<std::string, std::string>;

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
  Contents Visible() const {
    Contents contents;
    for (const auto& [name, entry] : FolderSnapshot::Of(at_))
      if (name[0] != '.' && name != "lost+found") contents[name] = entry.content;
    return contents;
  }

 private:
  std::string image_;
  std::string at_;
  bool mounted_ = false;
};

constexpr std::uint64_t kPiece = 64 * 1024;

struct Cut {
  const char* name;
  bool split;
  SysCall at;        // the power goes just before this call ...
  std::int64_t nth;  // ... the nth of its kind; 0: right after the run reports success
};

void PrintTo(const Cut& c, std::ostream* os) {
  *os << c.name;
}

// A source of four full pieces and a short fifth, with an older set of seven pieces
// beside it (split), or its set of five pieces and an older output (join).
void Lay(const LoopExt4& fs, bool split) {
  TestDir scratch;
  const std::string whole = TestDir::Read(scratch.MakeFile("s", 4 * kPiece + 999, 1));
  const auto write = [&](const std::string& name, const std::string& content) {
    FILE* f = std::fopen((fs / name).c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  };
  if (split) {
    write("film.avi", whole);
    for (int k = 0; k < 7; ++k)
      write("film.avi.dp" + std::to_string(k), TestDir::Read(scratch.MakeFile("o", 3000, 20 + k)));
  } else {
    for (int k = 0; k < 5; ++k)
      write("film.avi.dp" + std::to_string(k), whole.substr(k * kPiece, kPiece));
    write("out.avi", TestDir::Read(scratch.MakeFile("o", 5000, 30)));
  }
  fs.Sync();
}

Contents Expected(const Contents& before, bool split) {
  Contents after;
  if (split) {
    const std::string& source = before.at("film.avi");
    after["film.avi"] = source;
    for (std::uint64_t k = 0; k < 5; ++k)
      after["film.avi.dp" + std::to_string(k)] = source.substr(k * kPiece, kPiece);
  } else {
    after = before;
    after["out.avi"].clear();
    for (int k = 0; k < 5; ++k) after["out.avi"] += before.at("film.avi.dp" + std::to_string(k));
  }
  return after;
}

Outcome RunOp(EngineRunner& engine, const LoopExt4& fs, bool split) {
  if (split) return engine.Split(fs / "film.avi", std::to_string(kPiece / 1024));
  return engine.Join(fs / "film.avi.dp0", fs / "out.avi");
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
  Lay(fs, c.split);
  const Contents before = fs.Visible();
  const Contents done = Expected(before, c.split);

  EngineRunner engine;
  engine.options.workers = 1;
  if (c.nth > 0) {
    FaultSeam::StartCounting();
    FaultSeam::OnCall(c.at, c.nth, [&fs] { fs.PowerCut(); });
  }
  const Outcome outcome = RunOp(engine, fs, c.split);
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

  const Contents after = fs.Visible();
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

  if (c.split) {
    // A join right away reads one whole set: the old one, or the new one once the split
    // it finds cut short in its commit is finished.
    EngineRunner join;
    ASSERT_EQ(join.Join(fs / "film.avi.dp0", fs / "joined").kind, Outcome::Kind::Done);
    std::string oldSet;
    for (int k = 0; k < 7; ++k) oldSet += before.at("film.avi.dp" + std::to_string(k));
    const std::string joined = TestDir::Read(fs / "joined");
    EXPECT_TRUE(joined == before.at("film.avi") || joined == oldSet) << "a mix of two sets";
    ::unlink((fs / "joined").c_str());
  }
  EngineRunner next;
  ASSERT_EQ(RunOp(next, fs, c.split).kind, Outcome::Kind::Done);
  EXPECT_EQ(fs.Visible(), done);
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
