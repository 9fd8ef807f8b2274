// Every system call a split (plain, with its checksum list, or with a recovery piece) and
// a join make is failed in turn, with each of a few errnos, and the folder is checked afterwards:
// the operation either fails with the mapped text and leaves every file as it was, or, where a
// failure is harmless by design, succeeds with the right result and leaves nothing that the next
// operation does not clean up.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "EngineRunner.h"
#include "NamedRow.h"
#include "RecordingNotices.h"
#include "TestDir.h"
#include "engine/api/CopyOptions.h"
#include "engine/api/SplitRequest.h"
#include "engine/api/Texts.h"
#include "engine/set/ChecksumFile.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::EngineRunner;
using testing::FolderSnapshot;
using testing::RecordingNotices;
using testing::TestDir;
using Snapshot = FolderSnapshot::Entries;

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

// What a run that was killed leaves of a new file: its working name, and the name an
// older version of the program gave it, with the process id in it.
std::string LeftoverOfDeadRun(const std::string& finalName) {
  return "." + finalName + ".tesmarin-new";
}
std::string OlderLeftoverOfDeadRun(const std::string& finalName) {
  return "." + finalName + ".4242.tesmarin-part";
}

Snapshot Visible(const Snapshot& all) {
  Snapshot visible;
  for (const auto& [name, entry] : all)
    if (!FolderSnapshot::IsHidden(name)) visible.emplace(name, entry);
  return visible;
}

std::string Hidden(const Snapshot& all) {
  std::string names;
  for (const auto& [name, entry] : all)
    if (FolderSnapshot::IsHidden(name)) names += name + " ";
  return names;
}

// One operation on a fixture folder: how to lay the folder out, how to run the operation,
// and what the folder's visible files must be after it succeeded.
struct Scenario {
  const char* name;
  std::function<void(const TestDir&)> lay;
  std::function<Outcome(EngineRunner&, const TestDir&)> run;
  std::function<Snapshot(const Snapshot& before)> expected;
  const char* doneText;
  // A failure that this run may absorb on purpose, besides those every run may: the k-th
  // of count calls of kind.
  std::function<bool(SysCall kind, std::int64_t k, std::int64_t count)> alsoAbsorbs =
      [](SysCall, std::int64_t, std::int64_t) { return false; };
  // What of the folder is compared: files whose bytes differ from run to run (a recovery
  // piece holds a random set id) are compared by name, mode and length.
  std::function<Snapshot(Snapshot)> comparable = [](Snapshot s) { return s; };
};

// A source, an older and longer set of it (with pieces 5, 6 and, beyond a gap, 9, which
// the new split must remove) in a mode of its own, and leftovers of killed runs that the
// split's sweep removes.
void LaySplit(const TestDir& dir) {
  dir.MakeFile("film.avi", kSourceLength, 1);
  for (int k : {0, 1, 2, 3, 4, 5, 6, 9}) {
    const std::string piece = dir.MakeFile("film.avi.dp" + std::to_string(k), 1000, 10 + k);
    ::chmod(piece.c_str(), 0640);
  }
  dir.WriteText(LeftoverOfDeadRun("film.avi.dp2"), "half a piece");
  dir.WriteText(OlderLeftoverOfDeadRun("film.avi.dp3"), "half a piece from before");
}

Snapshot SplitResult(const Snapshot& before) {
  Snapshot after;
  const FolderSnapshot::Entry& source = before.at("film.avi");
  after["film.avi"] = source;
  for (std::uint64_t k = 0; k * 1024 < kSourceLength; ++k) {
    after["film.avi.dp" + std::to_string(k)] =
        FolderSnapshot::Entry::Of(source.content.substr(k * 1024, 1024), S_IFREG | 0640);
  }
  return after;
}

// A set of five pieces, an older output it replaces, in a mode of its own so that a
// failure that changed it would show, and a leftover temp of that output.
void LayJoin(const TestDir& dir) {
  dir.LaySet("film.avi", kSourceLength, 1024, 3);
  ::chmod(dir.MakeFile("joined.avi", 700, 4).c_str(), 0604);
  dir.WriteText(LeftoverOfDeadRun("joined.avi"), "half an output");
}

Snapshot JoinResult(const Snapshot& before) {
  Snapshot after = Visible(before);
  std::string whole;
  for (std::uint64_t k = 0; k * 1024 < kSourceLength; ++k)
    whole += before.at("film.avi.dp" + std::to_string(k)).content;
  after["joined.avi"] = FolderSnapshot::Entry::Of(whole, S_IFREG | 0604);
  return after;
}

// A split's last folder sync makes the removal of its journal durable, after the commit's
// own sync has put the new set on the disk: failing, it leaves a journal that the next run
// finds done, and costs the success nothing.
bool LastFolderSync(SysCall kind, std::int64_t k, std::int64_t count) {
  return (kind == SysCall::OpenFolder || kind == SysCall::Fsync) && k == count;
}

const Scenario kSplit{
    "split",
    LaySplit,
    [](EngineRunner& e, const TestDir& d) { return e.Split(d / "film.avi", "1"); },
    SplitResult,
    texts::kSplitDone,
    LastFolderSync};
// The same split with its checksum list, which must come and go with the pieces.
Snapshot CheckedSplitResult(const Snapshot& before) {
  Snapshot after = SplitResult(before);
  std::string list;
  for (std::uint64_t k = 0; k * 1024 < kSourceLength; ++k) {
    const std::string& piece = after.at("film.avi.dp" + std::to_string(k)).content;
    Sha256 sha;
    sha.Update(piece.data(), piece.size());
    list += ChecksumFile::Line(sha.Final(), "film.avi.dp" + std::to_string(k));
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  after["film.avi.dp.sha256"] = FolderSnapshot::Entry::Of(list, S_IFREG | (0666 & ~mask));
  return after;
}

const Scenario kCheckedSplit{
    "checkedSplit",
    LaySplit,
    [](EngineRunner& e, const TestDir& d) { return e.Split(d / "film.avi", "1", "", true); },
    CheckedSplitResult,
    texts::kSplitDone,
    LastFolderSync};

// The same split with a recovery piece, whose pieces are copied through the encoder: every
// read of the source, write of a piece and close of one may fail, and none may leave a
// file behind or pass for success. The recovery piece is compared by its length: its set
// id is new in every run (its bytes are checked where recovery pieces are).
constexpr const char* kRecoveryPiece = "film.avi.dpr0";
constexpr std::uint64_t kRecoveryPieceLength = 1250;  // for this source, at 1 KB pieces

Snapshot RecoverySplitResult(const Snapshot& before) {
  Snapshot after = SplitResult(before);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  after[kRecoveryPiece] =
      FolderSnapshot::Entry::Of(std::string(kRecoveryPieceLength, '\0'), S_IFREG | (0666 & ~mask));
  return after;
}

Snapshot WithoutRecoveryBytes(Snapshot all) {
  if (const auto found = all.find(kRecoveryPiece); found != all.end())
    found->second.content.assign(found->second.content.size(), '\0');
  return all;
}

const Scenario kRecoverySplit{"recoverySplit",
                              LaySplit,
                              [](EngineRunner& e, const TestDir& d) {
                                SplitRequest request{d / "film.avi", "1"};
                                request.recovery = 1;
                                return e.Split(request);
                              },
                              RecoverySplitResult,
                              texts::kSplitDone,
                              LastFolderSync,
                              WithoutRecoveryBytes};

// The join only reads the set. Its first folder opened is the one it marks as a reader:
// without that mark, the lock file's shared lock does the same.
const Scenario kJoin{
    "join",
    LayJoin,
    [](EngineRunner& e, const TestDir& d) { return e.Join(d / "film.avi.dp0", d / "joined.avi"); },
    JoinResult,
    texts::kJoinDone,
    [](SysCall kind, std::int64_t k, std::int64_t) {
      return kind == SysCall::OpenFolder && k == 1;
    }};

// Failures a run may absorb on purpose: a free-space query that fails only skips the
// check; a leftover or an old file that cannot be deleted stays hidden until the next run;
// the start of a write-back and advice on how a file will be read are hints; the last
// holder of a lock may fail to remove its file or to close it; a folder opened only to
// sync it may fail to close. Every other failing call must fail the run: a copy, a sync,
// a rename, a mode that cannot be kept.
bool MayBeAbsorbed(SysCall kind) {
  switch (kind) {
    case SysCall::Statvfs:
    case SysCall::Unlink:
    case SysCall::Writeback:
    case SysCall::Advise:
    case SysCall::Close:
    case SysCall::Lock:
      return true;
    default:
      return false;
  }
}

struct WalkCase {
  const Scenario* scenario;
  CopyOptions::Path path;
  // False: a filesystem without hard links, where old files are moved aside before the
  // new ones take their names.
  bool hardLinks = true;
  int workers = 1;
  // A failing call (the k-th of count of kind) after which the run fails with the new
  // files in place instead of the old ones: a join without hard links replaces its output
  // in one rename, and only syncs the folder after it, with nothing left to go back to.
  bool (*leavesResult)(SysCall kind, std::int64_t k, std::int64_t count) = nullptr;
};

std::string CaseName(const WalkCase& c) {
  return std::string(c.scenario->name) +
         (c.path == CopyOptions::Path::Auto ? "InKernel" : "ReadWrite") +
         (c.hardLinks ? "" : "WithoutHardLinks") + (c.workers > 1 ? "SideBySide" : "");
}

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << CaseName(c);
}

class FaultWalk : public ::testing::TestWithParam<WalkCase> {
 protected:
  CopyOptions Options() const {
    CopyOptions options;
    options.path = GetParam().path;
    options.blockSize = 512;  // several reads and writes per piece on the read/write path
    options.threads = GetParam().workers;
    return options;
  }

  // A clean run, counting the calls of each kind.
  std::array<std::int64_t, kKinds> CountCalls() {
    const Scenario& s = *GetParam().scenario;
    TestDir dir;
    s.lay(dir);
    const Snapshot before = dir.Snapshot();
    EngineRunner engine;
    engine.options = Options();
    RecordingNotices& notices = engine.notices;
    FaultSeam::StartCounting();
    if (!GetParam().hardLinks) FaultSeam::Refuse(SysCall::Link, EPERM);
    s.run(engine, dir);
    std::array<std::int64_t, kKinds> calls{};
    for (std::size_t i = 0; i < kKinds; ++i) calls[i] = FaultSeam::Calls(static_cast<SysCall>(i));
    FaultSeam::Reset();
    EXPECT_EQ(notices.messages, std::vector<std::string>{s.doneText});
    EXPECT_EQ(s.comparable(dir.Snapshot()), s.expected(before)) << "the clean run is wrong";
    return calls;
  }

  // Runs the operation with the k-th call of kind failing with err, and checks the folder.
  // Answers whether the operation succeeded in spite of it.
  bool RunWithFault(SysCall kind, std::int64_t k, std::int64_t count, const Errno& err) {
    const Scenario& s = *GetParam().scenario;
    TestDir dir;
    s.lay(dir);
    const Snapshot before = dir.Snapshot();
    EngineRunner engine;
    engine.options = Options();
    RecordingNotices& notices = engine.notices;

    FaultSeam::FailNth(kind, k, err.value);
    if (!GetParam().hardLinks) FaultSeam::Refuse(SysCall::Link, EPERM);
    const Outcome outcome = s.run(engine, dir);
    const bool succeeded = outcome.kind == Outcome::Kind::Done;
    if (!succeeded) {
      EXPECT_EQ(outcome.kind, Outcome::Kind::Failed);
      EXPECT_EQ(outcome.errorText, err.boxText);
    }
    const bool fired = FaultSeam::Fired();
    FaultSeam::Reset();
    EXPECT_TRUE(fired) << "the calls differ from the clean run's";
    EXPECT_TRUE(engine.AllClosed());

    const Snapshot after = dir.Snapshot();
    if (!succeeded) {
      EXPECT_TRUE(notices.messages.empty());
      // The old files exactly as they were; no new file. The only hidden file that may
      // remain is the planted leftover, when the sweep had not reached it yet.
      if (GetParam().leavesResult && GetParam().leavesResult(kind, k, count))
        EXPECT_EQ(s.comparable(Visible(after)), s.expected(before));
      else
        EXPECT_EQ(Visible(after), Visible(before));
      // A lock file that could not be locked, or not looked at once open, stays too:
      // whether another run holds it cannot be known then, and it blocks nothing.
      for (const auto& [name, entry] : after)
        if (FolderSnapshot::IsHidden(name)) {
          const bool lockFile =
              name.size() > 14 && name.substr(name.size() - 14) == ".tesmarin-lock";
          EXPECT_TRUE(before.count(name) ||
                      ((kind == SysCall::Lock || kind == SysCall::Status) && lockFile))
              << "left behind: " << name;
        }
      return false;
    }

    EXPECT_EQ(notices.messages, std::vector<std::string>{s.doneText});
    EXPECT_EQ(s.comparable(Visible(after)), s.expected(before));
    // What is left hidden (a leftover or an old file that could not be deleted) is gone
    // after the next operation on the same set.
    EngineRunner next;
    s.run(next, dir);
    const Snapshot final = dir.Snapshot();
    EXPECT_EQ(Hidden(final), "");
    EXPECT_EQ(s.comparable(Visible(final)), s.expected(before));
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
    // A look at a path that fails answers that nothing is there (FileQueries): what a
    // run does then is what it does for a file that is missing or cannot be read, which
    // the tests of bad input show. The walk fails what opens, reads, writes and changes.
    if (calls[i] == 0 || kind == SysCall::Lookup) continue;
    summary += std::string(" ") + FaultSeam::Name(kind) + " " + std::to_string(calls[i]);
    for (std::int64_t k = 1; k <= calls[i]; ++k) {
      for (const Errno& err : kErrnos) {
        SCOPED_TRACE(std::string(FaultSeam::Name(kind)) + " #" + std::to_string(k) +
                     " fails with " + err.boxText);
        const bool succeeded = RunWithFault(kind, k, calls[i], err);
        // The last look at an open file is the lock's as its holder lets it go: it only
        // decides whether the lock file goes too.
        const bool lastLook = kind == SysCall::Status && k == calls[i];
        if (!MayBeAbsorbed(kind) && !lastLook &&
            !GetParam().scenario->alsoAbsorbs(kind, k, calls[i])) {
          EXPECT_FALSE(succeeded) << "a failure passed for success";
        }
        ++points;
        absorbed += succeeded;
        if (HasFailure()) return;  // one broken point is enough to read
      }
    }
  }
  std::printf("[ fault walk ] %s: calls per kind:%s; %d failures injected, %d absorbed\n",
              GetParam().scenario->name, summary.c_str(), points, absorbed);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FaultWalk,
    ::testing::Values(WalkCase{&kSplit, CopyOptions::Path::Auto},
                      WalkCase{&kSplit, CopyOptions::Path::ReadWrite},
                      WalkCase{&kSplit, CopyOptions::Path::Auto, false},
                      WalkCase{&kSplit, CopyOptions::Path::Auto, true, 3},
                      WalkCase{&kCheckedSplit, CopyOptions::Path::Auto},
                      WalkCase{&kRecoverySplit, CopyOptions::Path::Auto},
                      WalkCase{&kRecoverySplit, CopyOptions::Path::Auto, false},
                      WalkCase{&kJoin, CopyOptions::Path::Auto},
                      WalkCase{&kJoin, CopyOptions::Path::ReadWrite},
                      WalkCase{&kJoin, CopyOptions::Path::Auto, false, 1, LastFolderSync}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return CaseName(info.param); });

// A join that gives its output the time and mode its set's list records: each of the
// calls that set them may fail, and then the join fails and the old output stays. (The
// walk above cannot take a list: a list that cannot be read is a refusal, not an error.)
void LayPreservedJoin(const TestDir& dir) {
  LayJoin(dir);
  std::string list = ChecksumFile::AttributesLine({1234567890, 5, 0750});
  for (std::uint64_t k = 0; k * 1024 < kSourceLength; ++k) {
    const std::string piece = "film.avi.dp" + std::to_string(k);
    const std::string bytes = TestDir::Read(dir / piece);
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    list += ChecksumFile::Line(sha.Final(), piece);
  }
  dir.WriteText("film.avi.dp.sha256", list);
}

TEST(RestoredAttributes, AFailureToSetThemKeepsTheOldOutput) {
  const auto join = [](EngineRunner& engine, const TestDir& dir) {
    return engine.Join({dir / "film.avi.dp0", dir / "joined.avi", false, true});
  };
  std::int64_t calls = 0;
  {
    TestDir dir;
    LayPreservedJoin(dir);
    EngineRunner engine;
    FaultSeam::StartCounting();
    ASSERT_EQ(join(engine, dir).kind, Outcome::Kind::Done);
    calls = FaultSeam::Calls(SysCall::Chmod);
    FaultSeam::Reset();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "joined.avi").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);
  }
  ASSERT_GE(calls, 2) << "the mode and the time";
  for (std::int64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE("chmod #" + std::to_string(k) + " fails");
    TestDir dir;
    LayPreservedJoin(dir);
    const Snapshot before = dir.Snapshot();
    EngineRunner engine;
    FaultSeam::FailNth(SysCall::Chmod, k, EIO);
    const Outcome outcome = join(engine, dir);
    FaultSeam::Reset();
    EXPECT_EQ(outcome.kind, Outcome::Kind::Failed);
    EXPECT_EQ(outcome.errorText, "I/O error 5.");
    EXPECT_TRUE(engine.AllClosed());
    EXPECT_EQ(Visible(dir.Snapshot()), Visible(before));
  }
}

// A run of an older version killed between moving an old output aside and putting the
// new one in its place left the only copy of the old file hidden. The next join into that
// output puts it back first, so even a join that then fails loses nothing.
TEST(Leftovers, AnOldFileMovedAsideComesBackWhenItsNameIsEmpty) {
  TestDir dir;
  dir.MakeFile("film.avi.dp0", 1024, 1);
  dir.MakeFile("film.avi.dp1", 100, 2);
  const std::string aside = ".out.avi.4242.tesmarin-old";
  const std::string old = TestDir::Read(dir.MakeFile(aside, 777, 3));

  EngineRunner engine;
  FaultSeam::FailNth(SysCall::Copy, 1, EIO);
  EXPECT_EQ(engine.Join(dir / "film.avi.dp0", dir / "out.avi").kind, Outcome::Kind::Failed);
  EXPECT_TRUE(TestDir::HoldsBytes(dir / "out.avi", old));
  EXPECT_NE(access((dir / aside).c_str(), F_OK), 0);
}

// A large file starts going to the device while the run still writes it, not all at the
// sync at the end, so that the device works while the bytes are copied or coded. That is
// a hint: a filesystem that refuses it changes nothing of the result.
struct WriteBackCase {
  const char* name;
  int recovery;  // the split's recovery pieces
  bool join;     // a join of the set, instead of the split that lays it
};

TESMARIN_ROW_PRINTS_ITS_NAME(WriteBackCase);

class WriteBack : public ::testing::TestWithParam<WriteBackCase> {
 protected:
  // One piece of 24 MiB (pieces of 48 MiB): no other piece ends and starts its write-back
  // while this one is written.
  static constexpr std::uint64_t kLength = std::uint64_t{24} << 20;

  void SetUp() override {
    source_ = TestDir::Read(dir_.MakeFile("film.avi", kLength, 5));
    ASSERT_EQ(mkdir(out_.c_str(), 0755), 0);
    if (GetParam().join) {
      EngineRunner layer;
      ASSERT_EQ(layer.Split(Request(dir_.Path())).kind, Outcome::Kind::Done);
    }
  }

  SplitRequest Request(const std::string& folder) const {
    SplitRequest request{dir_ / "film.avi", std::to_string(2 * kLength >> 10)};
    request.folder = folder;
    request.recovery = GetParam().recovery;
    return request;
  }

  Outcome Run() {
    EngineRunner engine;
    if (GetParam().join) {
      std::remove((out_ + "/film.avi").c_str());
      return engine.Join(dir_ / "film.avi.dp0", out_ + "/film.avi");
    }
    return engine.Split(Request(out_));
  }

  // The length of the largest file in the output folder, working files included.
  std::uint64_t Largest() const {
    std::uint64_t largest = 0;
    DIR* folder = opendir(out_.c_str());
    if (folder == nullptr) return 0;
    while (const dirent* entry = readdir(folder)) {
      struct stat st {};
      if (fstatat(dirfd(folder), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
        largest = std::max<std::uint64_t>(largest, static_cast<std::uint64_t>(st.st_size));
    }
    closedir(folder);
    return largest;
  }

  TestDir dir_;
  std::string out_ = dir_ / "out";
  std::string source_;
};

TEST_P(WriteBack, StartsWhileTheFileGrowsAndMayBeRefused) {
  std::optional<std::uint64_t> atFirst;
  FaultSeam::OnCall(SysCall::Writeback, 1, [&] { atFirst = Largest(); });
  const Outcome started = Run();
  FaultSeam::Reset();
  ASSERT_EQ(started.kind, Outcome::Kind::Done);
  ASSERT_TRUE(atFirst.has_value()) << "no write-back was started";
  EXPECT_LT(*atFirst, kLength);

  FaultSeam::Refuse(SysCall::Writeback, EIO);
  const Outcome refused = Run();
  FaultSeam::Reset();
  ASSERT_EQ(refused.kind, Outcome::Kind::Done);
  const std::string result = out_ + (GetParam().join ? "/film.avi" : "/film.avi.dp0");
  EXPECT_TRUE(TestDir::HoldsBytes(result, source_));
  if (GetParam().recovery > 0 && !GetParam().join) {
    EngineRunner check;
    EXPECT_EQ(check.Verify(out_ + "/film.avi.dp0").kind, Outcome::Kind::Done);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, WriteBack,
                         ::testing::Values(WriteBackCase{"Split", 0, false},
                                           WriteBackCase{"SplitWithRecovery", 1, false},
                                           WriteBackCase{"Join", 0, true},
                                           WriteBackCase{"JoinWithRecovery", 1, true}),
                         testing::RowName());

}  // namespace
}  // namespace tesmarin
