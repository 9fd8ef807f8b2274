// Every system call a split and a join make is failed in turn, with each of a few errnos,
// and the folder is checked afterwards: the operation either fails with the mapped text
// and leaves every file as it was, or, where a failure is harmless by design, succeeds
// with the right result and leaves nothing that the next operation does not clean up.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "CopyOptions.h"
#include "Engine.h"
#include "EngineError.h"
#include "FaultSeam.h"
#include "FileImage.h"
#include "RecordingNotices.h"
#include "TestDir.h"
#include "Texts.h"

namespace tesmarin {
namespace {

using testing::FileImage;
using testing::RecordingNotices;
using testing::TestDir;
using Snapshot = std::map<std::string, FileImage>;

constexpr std::size_t kKinds = static_cast<std::size_t>(SysCall::Count);
constexpr std::uint64_t kSourceLength = 4 * 1024 + 512;  // 1 KB pieces: four full and a half

struct Errno {
  int value;
  const char* boxText;
};
constexpr std::array<Errno, 3> kErrnos{{
    {EIO, "I/O error 5."},
    {ENOSPC, "Disk full."},
    {EACCES, "File access denied."},
}};

// The pid of a process that has ended, as a run that was killed leaves in its temp names.
pid_t DeadPid() {
  static const pid_t pid = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  return pid;
}

std::string LeftoverOfDeadRun(const std::string& finalName) {
  return "." + finalName + "." + std::to_string(DeadPid()) + ".tesmarin-part";
}

// The mode of a freshly created file: what new pieces and outputs must get.
mode_t CreatedMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return S_IFREG | (0666 & ~mask);
}

bool IsHidden(const std::string& name) {
  return !name.empty() && name[0] == '.';
}

Snapshot Visible(const Snapshot& all) {
  Snapshot visible;
  for (const auto& [name, entry] : all)
    if (!IsHidden(name)) visible.emplace(name, entry);
  return visible;
}

std::string Hidden(const Snapshot& all) {
  std::string names;
  for (const auto& [name, entry] : all)
    if (IsHidden(name)) names += name + " ";
  return names;
}

// One operation on a fixture folder: how to lay the folder out, how to run the operation,
// and what the folder's visible files must be after it succeeded.
struct Scenario {
  const char* name;
  std::function<void(const TestDir&)> lay;
  std::function<void(Engine&, const TestDir&)> run;
  std::function<Snapshot(const Snapshot& before)> expected;
  const char* doneText;
};

// A source, an older and longer set of it (with pieces 5 and 6, which the new split must
// remove) in a mode of its own, and a leftover temp file that the split's sweep removes.
void LaySplit(const TestDir& dir) {
  dir.MakeFile("film.avi", kSourceLength, 1);
  for (int k = 0; k <= 6; ++k) {
    const std::string piece = dir.MakeFile("film.avi.dp" + std::to_string(k), 1000, 10 + k);
    ::chmod(piece.c_str(), 0640);
  }
  dir.WriteText(LeftoverOfDeadRun("film.avi.dp2"), "half a piece");
}

Snapshot SplitResult(const Snapshot& before) {
  Snapshot after;
  const FileImage& source = before.at("film.avi");
  after["film.avi"] = source;
  for (std::uint64_t k = 0; k * 1024 < kSourceLength; ++k) {
    after["film.avi.dp" + std::to_string(k)] = {source.content.substr(k * 1024, 1024),
                                                CreatedMode()};
  }
  return after;
}

// A set of five pieces, an older output it replaces, in a mode of its own so that a
// failure that changed it would show, and a leftover temp of that output.
void LayJoin(const TestDir& dir) {
  const std::string whole = TestDir::Read(dir.MakeFile("film.avi", kSourceLength, 3));
  for (std::uint64_t k = 0; k * 1024 < kSourceLength; ++k)
    dir.WriteText("film.avi.dp" + std::to_string(k), whole.substr(k * 1024, 1024));
  ::unlink((dir / "film.avi").c_str());
  ::chmod(dir.MakeFile("joined.avi", 700, 4).c_str(), 0604);
  dir.WriteText(LeftoverOfDeadRun("joined.avi"), "half an output");
}

Snapshot JoinResult(const Snapshot& before) {
  Snapshot after = Visible(before);
  std::string whole;
  for (std::uint64_t k = 0; k * 1024 < kSourceLength; ++k)
    whole += before.at("film.avi.dp" + std::to_string(k)).content;
  after["joined.avi"] = {whole, CreatedMode()};
  return after;
}

const Scenario kSplit{"split", LaySplit,
                      [](Engine& e, const TestDir& d) { e.Split(d / "film.avi", "1"); },
                      SplitResult, texts::kSplitDone};
const Scenario kJoin{
    "join", LayJoin,
    [](Engine& e, const TestDir& d) { e.Join(d / "film.avi.dp0", d / "joined.avi"); }, JoinResult,
    texts::kJoinDone};

// Failures the operations absorb on purpose: a free-space query that fails only skips
// the check; a leftover or an old file moved aside that cannot be deleted stays hidden
// until the next operation; the folder sync after the renames is a courtesy. That sync
// is the operation's last open, fsync and close. Everything else must fail the operation.
bool AbsorbedByDesign(SysCall kind, std::int64_t k, const std::array<std::int64_t, kKinds>& calls) {
  switch (kind) {
    case SysCall::Statvfs:
    case SysCall::Unlink:
      return true;
    case SysCall::Open:
    case SysCall::Fsync:
    case SysCall::Close:
      return k == calls[static_cast<std::size_t>(kind)];
    default:
      return false;
  }
}

struct WalkCase {
  const Scenario* scenario;
  CopyOptions::Path path;
  // False: a filesystem that cannot swap two names, where old files are moved aside
  // before the new ones take their names.
  bool swapsNames = true;
};

std::string CaseName(const WalkCase& c) {
  return std::string(c.scenario->name) +
         (c.path == CopyOptions::Path::Auto ? "InKernel" : "ReadWrite") +
         (c.swapsNames ? "" : "WithoutSwap");
}

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << CaseName(c);
}

class FaultWalk : public ::testing::TestWithParam<WalkCase> {
 protected:
  void TearDown() override { FaultSeam::Reset(); }

  CopyOptions Options() const {
    CopyOptions options;
    options.path = GetParam().path;
    options.blockSize = 512;  // several reads and writes per piece on the read/write path
    return options;
  }

  // A clean run, counting the calls of each kind.
  std::array<std::int64_t, kKinds> CountCalls() {
    const Scenario& s = *GetParam().scenario;
    TestDir dir;
    s.lay(dir);
    const Snapshot before = FileImage::AllIn(dir);
    RecordingNotices notices;
    Engine engine(notices, Options());
    FaultSeam::StartCounting();
    if (!GetParam().swapsNames) FaultSeam::Refuse(SysCall::Exchange, EINVAL);
    s.run(engine, dir);
    std::array<std::int64_t, kKinds> calls{};
    for (std::size_t i = 0; i < kKinds; ++i) calls[i] = FaultSeam::Calls(static_cast<SysCall>(i));
    FaultSeam::Reset();
    EXPECT_EQ(notices.messages, std::vector<std::string>{s.doneText});
    EXPECT_EQ(FileImage::AllIn(dir), s.expected(before)) << "the clean run is wrong";
    return calls;
  }

  // Runs the operation with the k-th call of kind failing with err, and checks the folder.
  // Answers whether the operation succeeded in spite of it.
  bool RunWithFault(SysCall kind, std::int64_t k, const Errno& err) {
    const Scenario& s = *GetParam().scenario;
    TestDir dir;
    s.lay(dir);
    const Snapshot before = FileImage::AllIn(dir);
    RecordingNotices notices;
    Engine engine(notices, Options());

    FaultSeam::FailNth(kind, k, err.value);
    if (!GetParam().swapsNames) FaultSeam::Refuse(SysCall::Exchange, EINVAL);
    bool succeeded = false;
    try {
      s.run(engine, dir);
      succeeded = true;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.BoxText(), err.boxText);
    }
    const bool fired = FaultSeam::Fired();
    FaultSeam::Reset();
    EXPECT_TRUE(fired) << "the calls differ from the clean run's";
    EXPECT_TRUE(engine.State().AllClosed());

    const Snapshot after = FileImage::AllIn(dir);
    if (!succeeded) {
      EXPECT_TRUE(notices.messages.empty());
      // The old files exactly as they were; no new file. The only hidden file that may
      // remain is the planted leftover, when the sweep had not reached it yet.
      EXPECT_EQ(Visible(after), Visible(before));
      for (const auto& [name, entry] : after)
        if (IsHidden(name)) {
          EXPECT_TRUE(before.count(name)) << "left behind: " << name;
        }
      return false;
    }

    EXPECT_EQ(notices.messages, std::vector<std::string>{s.doneText});
    EXPECT_EQ(Visible(after), s.expected(before));
    // What is left hidden (a leftover or an old file that could not be deleted) is gone
    // after the next operation on the same set.
    RecordingNotices again;
    Engine next(again);
    s.run(next, dir);
    const Snapshot final = FileImage::AllIn(dir);
    EXPECT_EQ(Hidden(final), "");
    EXPECT_EQ(Visible(final), s.expected(before));
    return true;
  }
};

TEST_P(FaultWalk, EveryFailingCallLosesNothing) {
  const std::array<std::int64_t, kKinds> calls = CountCalls();
  if (HasFailure()) return;

  std::string summary;
  int points = 0;
  int absorbed = 0;
  for (std::size_t i = 0; i < kKinds; ++i) {
    const auto kind = static_cast<SysCall>(i);
    if (calls[i] == 0) continue;
    summary += std::string(" ") + FaultSeam::Name(kind) + " " + std::to_string(calls[i]);
    for (std::int64_t k = 1; k <= calls[i]; ++k) {
      for (const Errno& err : kErrnos) {
        SCOPED_TRACE(std::string(FaultSeam::Name(kind)) + " #" + std::to_string(k) +
                     " fails with " + err.boxText);
        const bool succeeded = RunWithFault(kind, k, err);
        EXPECT_EQ(succeeded, AbsorbedByDesign(kind, k, calls));
        ++points;
        absorbed += succeeded;
        if (HasFailure()) return;  // one broken point is enough to read
      }
    }
  }
  std::printf("[ fault walk ] %s: calls per kind:%s; %d failures injected, %d absorbed\n",
              GetParam().scenario->name, summary.c_str(), points, absorbed);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultWalk,
                         ::testing::Values(WalkCase{&kSplit, CopyOptions::Path::Auto},
                                           WalkCase{&kSplit, CopyOptions::Path::ReadWrite},
                                           WalkCase{&kSplit, CopyOptions::Path::Auto, false},
                                           WalkCase{&kJoin, CopyOptions::Path::Auto},
                                           WalkCase{&kJoin, CopyOptions::Path::ReadWrite},
                                           WalkCase{&kJoin, CopyOptions::Path::Auto, false}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return CaseName(info.param);
                         });

// A run killed between moving an old output aside and putting the new one in its place
// (on a filesystem that cannot swap names) leaves the only copy of the old file hidden.
// The next join into that output puts it back first, so even a join that then fails
// loses nothing.
TEST(Leftovers, AnOldFileMovedAsideComesBackWhenItsNameIsEmpty) {
  TestDir dir;
  dir.MakeFile("film.avi.dp0", 1024, 1);
  dir.MakeFile("film.avi.dp1", 100, 2);
  const std::string aside = ".out.avi." + std::to_string(DeadPid()) + ".tesmarin-old";
  const std::string old = TestDir::Read(dir.MakeFile(aside, 777, 3));

  RecordingNotices notices;
  Engine engine(notices);
  FaultSeam::FailNth(SysCall::Copy, 1, EIO);
  EXPECT_THROW(engine.Join(dir / "film.avi.dp0", dir / "out.avi"), EngineError);
  FaultSeam::Reset();
  EXPECT_TRUE(TestDir::HoldsBytes(dir / "out.avi", old));
  EXPECT_NE(access((dir / aside).c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tesmarin
