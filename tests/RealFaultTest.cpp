// Faults the machine really delivers, not injected ones: a full filesystem, a file-size
// limit, and a process killed in the middle of its work. Where the machine cannot provide
// one (no root, no tmpfs), the test says so and skips.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "CopyOptions.h"
#include "Engine.h"
#include "EngineError.h"
#include "FaultSeam.h"
#include "RecordingNotices.h"
#include "TestDir.h"
#include "Texts.h"

namespace tesmarin {
namespace {

using testing::RecordingNotices;
using testing::TestDir;
using Snapshot = std::map<std::string, TestDir::Entry>;

constexpr std::uint64_t kKiB = 1024;

bool IsHidden(const std::string& name) {
  return !name.empty() && name[0] == '.';
}

// Runs op and answers the error box's text, or the last message when it succeeded.
std::string Outcome(const std::function<void(Engine&)>& op, Engine& engine,
                    const RecordingNotices& notices) {
  try {
    op(engine);
  } catch (const EngineError& e) {
    return e.BoxText();
  }
  return notices.messages.empty() ? "" : notices.messages.back();
}

// A small tmpfs mounted over a test folder for the life of this object.
class SmallFilesystem {
 public:
  SmallFilesystem(const std::string& at, std::uint64_t bytes) : at_(at) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~SmallFilesystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  std::uint64_t Free() const {
    struct statvfs fs {};
    ::statvfs(at_.c_str(), &fs);
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string error_;
};

#define MOUNT_OR_SKIP(fs)                                                             \
  if (!(fs).Mounted())                                                                \
  GTEST_SKIP() << "cannot mount a small tmpfs here (needs root with CAP_SYS_ADMIN): " \
               << (fs).Error()

class FullDisk : public ::testing::Test {
 protected:
  void TearDown() override { FaultSeam::Reset(); }
};

TEST_F(FullDisk, SplitThatCannotFitIsRefusedBeforeWriting) {
  TestDir dir;
  SmallFilesystem fs(dir.Path(), 1024 * kKiB);
  MOUNT_OR_SKIP(fs);
  dir.MakeFile("film.avi", 700 * kKiB);
  const Snapshot before = dir.Snapshot();

  RecordingNotices notices;
  Engine engine(notices);
  EXPECT_EQ(Outcome([&](Engine& e) { e.Split(dir / "film.avi", "100"); }, engine, notices),
            texts::kDiskTooSmall);
  EXPECT_EQ(dir.Snapshot(), before);
}

// With the free-space check out of the way (its query fails, so it is skipped), the
// filesystem really fills up under the copy.
TEST_F(FullDisk, SplitThatRunsOutOfSpaceLeavesNothing) {
  TestDir dir;
  SmallFilesystem fs(dir.Path(), 1024 * kKiB);
  MOUNT_OR_SKIP(fs);
  dir.MakeFile("film.avi", 700 * kKiB);
  for (int k = 0; k < 3; ++k) dir.MakeFile("film.avi.dp" + std::to_string(k), 10 * kKiB, 5 + k);
  const Snapshot before = dir.Snapshot();
  const std::uint64_t free = fs.Free();

  RecordingNotices notices;
  Engine engine(notices);
  FaultSeam::FailNth(SysCall::Statvfs, 1, EIO);
  EXPECT_EQ(Outcome([&](Engine& e) { e.Split(dir / "film.avi", "100"); }, engine, notices),
            "Disk full.");
  EXPECT_TRUE(FaultSeam::Fired());
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(fs.Free(), free) << "space still taken by removed temp files";
  EXPECT_TRUE(engine.State().AllClosed());
}

TEST_F(FullDisk, JoinThatRunsOutOfSpaceKeepsTheOldOutput) {
  TestDir pieces;
  const std::string whole = TestDir::Read(pieces.MakeFile("film.avi", 1536 * kKiB));
  for (int k = 0; k < 3; ++k)
    pieces.WriteText("film.avi.dp" + std::to_string(k), whole.substr(k * 512 * kKiB, 512 * kKiB));
  TestDir out;
  SmallFilesystem fs(out.Path(), 1024 * kKiB);
  MOUNT_OR_SKIP(fs);
  out.MakeFile("film.avi", 100 * kKiB, 9);
  const Snapshot before = out.Snapshot();
  const std::uint64_t free = fs.Free();

  RecordingNotices notices;
  Engine engine(notices);
  EXPECT_EQ(Outcome([&](Engine& e) { e.Join(pieces / "film.avi.dp0", out / "film.avi"); }, engine,
                    notices),
            "Disk full.");
  EXPECT_EQ(out.Snapshot(), before);
  EXPECT_EQ(fs.Free(), free);
  EXPECT_TRUE(engine.State().AllClosed());
}

// Runs op in a child process under a file-size limit of limit bytes, with SIGXFSZ
// ignored so that writes past it fail with EFBIG, and answers what the child saw. The
// limit stays in the child.
std::string UnderFileSizeLimit(std::uint64_t limit, const std::function<void(Engine&)>& op) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    std::string result = "setrlimit failed";
    if (::setrlimit(RLIMIT_FSIZE, &rl) == 0) {
      RecordingNotices notices;
      Engine engine(notices);
      result = Outcome(op, engine, notices);
      if (!engine.State().AllClosed()) result += " (files left open)";
    }
    const ssize_t n = ::write(fds[1], result.data(), result.size());
    ::_exit(n == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string result;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the child did not end well)";
  return result;
}

TEST(FileSizeLimit, SplitFailsAndLeavesNothing) {
  TestDir dir;
  dir.MakeFile("film.avi", 256 * kKiB);
  dir.MakeFile("film.avi.dp0", 10 * kKiB, 2);
  const Snapshot before = dir.Snapshot();
  EXPECT_EQ(UnderFileSizeLimit(64 * kKiB, [&](Engine& e) { e.Split(dir / "film.avi", "100"); }),
            "I/O error 27.");
  EXPECT_EQ(dir.Snapshot(), before);
}

TEST(FileSizeLimit, JoinFailsAndKeepsTheOldOutput) {
  TestDir dir;
  const std::string whole = TestDir::Read(dir.MakeFile("film.avi", 120 * kKiB));
  for (int k = 0; k < 3; ++k)
    dir.WriteText("film.avi.dp" + std::to_string(k), whole.substr(k * 40 * kKiB, 40 * kKiB));
  dir.MakeFile("film.avi", 10 * kKiB, 3);  // the old output
  const Snapshot before = dir.Snapshot();
  EXPECT_EQ(UnderFileSizeLimit(64 * kKiB,
                               [&](Engine& e) { e.Join(dir / "film.avi.dp0", dir / "film.avi"); }),
            "I/O error 27.");
  EXPECT_EQ(dir.Snapshot(), before);
}

// A process killed with SIGKILL at some point of a long split or join: what it leaves
// must be harmless and must go with the next operation on the same set.
using Contents = std::map<std::string, std::string>;

Contents ContentsOf(const Snapshot& snapshot) {
  Contents contents;
  for (const auto& [name, entry] : snapshot) contents[name] = entry.content;
  return contents;
}

// Names in folder with their sizes, cheaply enough to poll.
std::map<std::string, std::uint64_t> Sizes(const std::string& folder) {
  std::map<std::string, std::uint64_t> sizes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    sizes[entry.path().filename().string()] = entry.file_size(ec);
  return sizes;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The file a leftover of process pid stands for: ".<name>.<pid>.tesmarin-part" or
// "-old" or "-drop" gives name; anything else gives "".
std::string LeftoverOf(const std::string& leftover, pid_t pid) {
  for (const char* kind : {".tesmarin-part", ".tesmarin-old", ".tesmarin-drop"}) {
    const std::string tail = "." + std::to_string(pid) + kind;
    if (IsHidden(leftover) && EndsWith(leftover, tail) && leftover.size() > tail.size() + 1)
      return leftover.substr(1, leftover.size() - tail.size() - 1);
  }
  return "";
}

constexpr std::uint64_t kPiece = 256 * kKiB;

struct Kill {
  const char* name;
  bool split;
  SysCall slowed;  // the calls made slow, so that the kill lands where it should
  // True once the child has got far enough to be killed.
  std::function<bool(const std::map<std::string, std::uint64_t>&)> ready;
};

void PrintTo(const Kill& c, std::ostream* os) {
  *os << c.name;
}

// The file name holds size bytes.
auto Holds(const std::string& name, std::uint64_t size) {
  return [=](const std::map<std::string, std::uint64_t>& sizes) {
    const auto it = sizes.find(name);
    return it != sizes.end() && it->second == size;
  };
}

// Some temp files of this kind exist, holding at least bytes bytes in all.
auto TempsHold(const std::string& kind, int files, std::uint64_t bytes) {
  return [=](const std::map<std::string, std::uint64_t>& sizes) {
    int n = 0;
    std::uint64_t total = 0;
    for (const auto& [name, size] : sizes) {
      if (!EndsWith(name, kind)) continue;
      ++n;
      total += size;
    }
    return n >= files && total >= bytes;
  };
}

// A source of four pieces with an older set of six beside it (split), or a set of four
// pieces and an older output (join).
void Lay(const TestDir& dir, bool split) {
  const std::string whole = TestDir::Read(dir.MakeFile("film.avi", 4 * kPiece, 1));
  if (split) {
    for (int k = 0; k < 6; ++k) dir.MakeFile("film.avi.dp" + std::to_string(k), 3000, 20 + k);
  } else {
    for (int k = 0; k < 4; ++k)
      dir.WriteText("film.avi.dp" + std::to_string(k), whole.substr(k * kPiece, kPiece));
    dir.MakeFile("film.avi", 5000, 30);  // the old output, under the source's name
  }
}

void RunOp(Engine& engine, const TestDir& dir, bool split) {
  if (split)
    engine.Split(dir / "film.avi", std::to_string(kPiece / kKiB));
  else
    engine.Join(dir / "film.avi.dp0", dir / "film.avi");
}

// The folder after a successful run.
Contents Expected(const Contents& before, bool split) {
  Contents after;
  if (split) {
    const std::string& source = before.at("film.avi");
    after["film.avi"] = source;
    for (std::uint64_t k = 0; k <= 4; ++k)
      after["film.avi.dp" + std::to_string(k)] = source.substr(k * kPiece, kPiece);
  } else {
    after = before;
    after["film.avi"].clear();
    for (int k = 0; k < 4; ++k) after["film.avi"] += before.at("film.avi.dp" + std::to_string(k));
  }
  return after;
}

class KilledMidway : public ::testing::TestWithParam<Kill> {};

TEST_P(KilledMidway, LeavesOnlyHiddenLeftoversThatTheNextRunRemoves) {
  const Kill& c = GetParam();
  TestDir dir;
  Lay(dir, c.split);
  const Contents before = ContentsOf(dir.Snapshot());
  const Contents done = Expected(before, c.split);

  const pid_t child = ::fork();
  if (child == 0) {
    CopyOptions options;
    options.blockSize = options.firstChunk = options.minChunk = options.maxChunk = 64 * kKiB;
    const bool renaming = c.slowed == SysCall::Rename;
    FaultSeam::Delay(c.slowed, std::chrono::milliseconds(renaming ? 400 : 15));
    if (!renaming) FaultSeam::Delay(SysCall::Write, std::chrono::milliseconds(15));
    RecordingNotices notices;
    Engine engine(notices, options);
    try {
      RunOp(engine, dir, c.split);
    } catch (...) {
    }
    ::_exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    ready = c.ready(Sizes(dir.Path()));
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(ready) << "the child never got to the point to kill it at";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

  // No name of the set or of the output holds anything but its old or its new content,
  // and every old file is still there, under its own name or moved aside under a hidden
  // one. Leftovers are hidden and name the file they stand for and the killed process.
  const Contents after = ContentsOf(dir.Snapshot());
  for (const auto& [name, content] : after) {
    if (IsHidden(name)) {
      const std::string standsFor = LeftoverOf(name, child);
      EXPECT_TRUE(before.count(standsFor) || done.count(standsFor))
          << "unexpected hidden file " << name;
      continue;
    }
    const bool old = before.count(name) && before.at(name) == content;
    const bool fresh = done.count(name) && done.at(name) == content;
    EXPECT_TRUE(old || fresh) << name << " holds neither its old nor its new content";
  }
  for (const auto& [name, content] : before) {
    const std::string aside = "." + name + "." + std::to_string(child) + ".tesmarin-old";
    const bool kept = after.count(name) && after.at(name) == content;
    const bool movedAside = after.count(aside) && after.at(aside) == content;
    const bool replaced = after.count(name) && done.count(name) && after.at(name) == done.at(name);
    EXPECT_TRUE(kept || movedAside || replaced) << name << " is lost";
  }
  if (c.slowed != SysCall::Rename) {
    Contents visible;
    for (const auto& [name, content] : after)
      if (!IsHidden(name)) visible[name] = content;
    EXPECT_EQ(visible, before) << "nothing may change under a final name before the renames";
  }

  // The next operation on the same set removes the leftovers and does the whole job.
  RecordingNotices notices;
  Engine engine(notices);
  RunOp(engine, dir, c.split);
  EXPECT_EQ(ContentsOf(dir.Snapshot()), done);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KilledMidway,
    ::testing::Values(
        // Two pieces written and the copy going on.
        Kill{"SplitWhileCopying", true, SysCall::Copy, TempsHold(".tesmarin-part", 2, kPiece)},
        // The first new piece in place, the others still to come.
        Kill{"SplitWhileRenaming", true, SysCall::Rename, Holds("film.avi.dp0", kPiece)},
        // Half the output written.
        Kill{"JoinWhileCopying", false, SysCall::Copy, TempsHold(".tesmarin-part", 1, 2 * kPiece)},
        // The whole output written, about to take the output's name.
        Kill{"JoinWhileRenaming", false, SysCall::Rename,
             TempsHold(".tesmarin-part", 1, 4 * kPiece)}),
    [](const ::testing::TestParamInfo<Kill>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesmarin
