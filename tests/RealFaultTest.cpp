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
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "CliProcess.h"
#include "CrashScenario.h"
#include "EngineRunner.h"
#include "NamedRow.h"
#include "OtherUser.h"
#include "RecordingNotices.h"
#include "TestDir.h"
#include "Units.h"
#include "engine/api/CopyOptions.h"
#include "engine/api/Engine.h"
#include "engine/api/Texts.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::EngineRunner;
using testing::FolderSnapshot;
using testing::RecordingNotices;
using testing::TestDir;
using Snapshot = FolderSnapshot::Entries;

// Runs op and answers the error box's text, or else the last message.
std::string ResultOf(const std::function<Outcome(EngineRunner&)>& op, EngineRunner& engine) {
  const Outcome outcome = op(engine);
  if (outcome.kind == Outcome::Kind::Failed) return outcome.errorText;
  return engine.notices.messages.empty() ? "" : engine.notices.messages.back();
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

using FullDisk = ::testing::Test;

TEST_F(FullDisk, SplitThatCannotFitIsRefusedBeforeWriting) {
  TestDir dir;
  SmallFilesystem fs(dir.Path(), 1024 * kKiB);
  MOUNT_OR_SKIP(fs);
  dir.MakeFile("film.avi", 700 * kKiB);
  const Snapshot before = dir.Snapshot();

  EngineRunner engine;
  EXPECT_EQ(ResultOf([&](EngineRunner& e) { return e.Split(dir / "film.avi", "100"); }, engine),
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

  EngineRunner engine;
  FaultSeam::FailNth(SysCall::Statvfs, 1, EIO);
  EXPECT_EQ(ResultOf([&](EngineRunner& e) { return e.Split(dir / "film.avi", "100"); }, engine),
            "Disk full.");
  EXPECT_TRUE(FaultSeam::Fired());
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(fs.Free(), free) << "space still taken by removed temp files";
  EXPECT_TRUE(engine.AllClosed());
}

TEST_F(FullDisk, JoinThatRunsOutOfSpaceKeepsTheOldOutput) {
  TestDir pieces;
  pieces.LaySet("film.avi", 1536 * kKiB, 512 * kKiB);
  TestDir out;
  SmallFilesystem fs(out.Path(), 1024 * kKiB);
  MOUNT_OR_SKIP(fs);
  out.MakeFile("film.avi", 100 * kKiB, 9);
  const Snapshot before = out.Snapshot();
  const std::uint64_t free = fs.Free();

  EngineRunner engine;
  EXPECT_EQ(
      ResultOf([&](EngineRunner& e) { return e.Join(pieces / "film.avi.dp0", out / "film.avi"); },
               engine),
      "Disk full.");
  EXPECT_EQ(out.Snapshot(), before);
  EXPECT_EQ(fs.Free(), free);
  EXPECT_TRUE(engine.AllClosed());
}

// Runs op in a child process under a file-size limit of limit bytes, with SIGXFSZ
// ignored so that writes past it fail with EFBIG, and answers what the child saw. The
// limit stays in the child.
std::string UnderFileSizeLimit(std::uint64_t limit,
                               const std::function<Outcome(EngineRunner&)>& op) {
  return testing::ChildRun::Run(
      [limit] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        return ::setrlimit(RLIMIT_FSIZE, &rl) == 0 ? "" : "setrlimit failed";
      },
      [&op] {
        EngineRunner engine;
        std::string result = ResultOf(op, engine);
        if (!engine.AllClosed()) result += " (files left open)";
        return result;
      });
}

TEST(FileSizeLimit, SplitFailsAndLeavesNothing) {
  TestDir dir;
  dir.MakeFile("film.avi", 256 * kKiB);
  dir.MakeFile("film.avi.dp0", 10 * kKiB, 2);
  const Snapshot before = dir.Snapshot();
  EXPECT_EQ(UnderFileSizeLimit(64 * kKiB,
                               [&](EngineRunner& e) { return e.Split(dir / "film.avi", "100"); }),
            "I/O error 27.");
  EXPECT_EQ(dir.Snapshot(), before);
}

TEST(FileSizeLimit, JoinFailsAndKeepsTheOldOutput) {
  TestDir dir;
  dir.LaySet("film.avi", 120 * kKiB, 40 * kKiB);
  dir.MakeFile("film.avi", 10 * kKiB, 3);  // the old output
  const Snapshot before = dir.Snapshot();
  EXPECT_EQ(UnderFileSizeLimit(
                64 * kKiB,
                [&](EngineRunner& e) { return e.Join(dir / "film.avi.dp0", dir / "film.avi"); }),
            "I/O error 27.");
  EXPECT_EQ(dir.Snapshot(), before);
}

// A process killed with SIGKILL at an exact point of a split or a join: what it leaves
// must be harmless, a join right after it must never read a mix of two sets, and the
// next run on the same names must clear it all away.
using testing::CrashScenario;
using Contents = CrashScenario::Contents;

struct Kill {
  const char* name;
  bool split;
  SysCall at;        // the child kills itself just before this call ...
  std::int64_t nth;  // ... the nth of its kind
};

TESMARIN_ROW_PRINTS_ITS_NAME(Kill);

class KilledMidway : public ::testing::TestWithParam<Kill> {};

// Runs run in a child that kills itself just before the nth call of kind at; false if it
// never got there.
bool KilledAt(const std::function<void(EngineRunner&)>& run, SysCall at, std::int64_t nth) {
  const pid_t child = ::fork();
  if (child == 0) {
    FaultSeam::StartCounting();
    FaultSeam::OnCall(at, nth, [] { ::kill(::getpid(), SIGKILL); });
    EngineRunner engine;
    engine.options.threads = 1;
    run(engine);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

bool KilledAt(const CrashScenario& scenario, const std::string& folder, SysCall at,
              std::int64_t nth) {
  return KilledAt([&](EngineRunner& engine) { scenario.Run(engine, folder); }, at, nth);
}

TEST_P(KilledMidway, LeavesNothingThatTheNextRunsMisread) {
  const Kill& c = GetParam();
  TestDir dir;
  // Four pieces of 256 KiB and an empty fifth, over an older set of seven; or the join of
  // that set over an older output under the source's own name.
  const CrashScenario scenario(c.split, 256 * kKiB, 4 * 256 * kKiB, "film.avi");
  scenario.Lay(dir.Path());
  const Contents before = CrashScenario::Visible(dir.Path());
  const Contents done = scenario.Done(before);

  ASSERT_TRUE(KilledAt(scenario, dir.Path(), c.at, c.nth)) << "the child never reached its call";

  // Every name holds its old or its new content.
  for (const auto& [name, content] : CrashScenario::Visible(dir.Path())) {
    const bool old = before.count(name) && before.at(name) == content;
    const bool fresh = done.count(name) && done.at(name) == content;
    EXPECT_TRUE(old || fresh) << name << " holds neither its old nor its new content";
  }
  // A join right away reads either the old set or the new one, whole, never a mix.
  if (c.split) {
    EXPECT_EQ(CrashScenario::JoinReadsOneWholeSet(dir.Path(), before), "");
  }

  // The next run on the same names clears the leftovers and does the whole job.
  EngineRunner engine;
  EXPECT_EQ(scenario.Run(engine, dir.Path()).kind, Outcome::Kind::Done);
  EXPECT_EQ(CrashScenario::Visible(dir.Path()), done);
  for (const auto& [name, entry] : dir.Snapshot())
    EXPECT_FALSE(FolderSnapshot::IsHidden(name)) << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KilledMidway,
    ::testing::Values(
        // Pieces being written: nothing under a final name has changed.
        Kill{"SplitWhileCopying", true, SysCall::Copy, 3},
        // Between the data's sync and the journal.
        Kill{"SplitBeforeTheJournal", true, SysCall::Syncfs, 2},
        // The first old piece given its second name, the new one not yet in place.
        Kill{"SplitBetweenTheOldAndTheNewName", true, SysCall::Rename, 1},
        // Two new pieces in place, three to come.
        Kill{"SplitBetweenTwoPieces", true, SysCall::Link, 3},
        // Every new piece in place, the stale pieces 5 and 6 still there.
        Kill{"SplitBeforeTheStalePiecesGo", true, SysCall::Rename, 6},
        // The output half written.
        Kill{"JoinWhileCopying", false, SysCall::Copy, 3},
        // The whole output written, about to take the output's name.
        Kill{"JoinBeforeTheRename", false, SysCall::Rename, 1}),
    testing::RowName());

// A kill in a split that writes recovery pieces over an older set, or in a repair: every
// data piece holds its old or its new bytes, and the next run of the same kind leaves a
// set that verifies whole and rebuilds a lost piece.
struct RecoveryKill {
  const char* name;
  bool repair;
  SysCall at;
  std::int64_t nth;
};

TESMARIN_ROW_PRINTS_ITS_NAME(RecoveryKill);

class KilledWithRecovery : public ::testing::TestWithParam<RecoveryKill> {};

TEST_P(KilledWithRecovery, LeavesTheOldOrTheNewSetForTheNextRun) {
  const RecoveryKill& c = GetParam();
  TestDir dir;
  const CrashScenario scenario(true, 64 * kKiB, 4 * 64 * kKiB + 999, "out.avi");
  scenario.Lay(dir.Path());
  SplitRequest split{dir / "film.avi", "64"};
  split.recovery = 2;
  Contents made;
  if (c.repair) {
    EngineRunner first;
    ASSERT_EQ(first.Split(split).kind, Outcome::Kind::Done);
    made = CrashScenario::Visible(dir.Path());
    ASSERT_EQ(::unlink((dir / "film.avi.dp1").c_str()), 0);
    TestDir::FlipByte(dir / "film.avi.dp3", 10);
  }
  const Contents before = CrashScenario::Visible(dir.Path());
  const Contents done = c.repair ? made : scenario.Done(before);
  const auto run = [&](EngineRunner& engine) {
    return c.repair ? engine.Repair(dir / "film.avi.dp0") : engine.Split(split);
  };
  ASSERT_TRUE(KilledAt([&](EngineRunner& engine) { run(engine); }, c.at, c.nth))
      << "the child never reached its call";

  for (const auto& [name, content] : CrashScenario::Visible(dir.Path())) {
    if (name.find(".dpr") != std::string::npos) continue;  // checked by the verify below
    const bool old = before.count(name) && before.at(name) == content;
    const bool fresh = done.count(name) && done.at(name) == content;
    EXPECT_TRUE(old || fresh) << name << " holds neither its old nor its new content";
  }
  EngineRunner next;
  ASSERT_EQ(run(next).kind, Outcome::Kind::Done) << next.notices.messages.back();
  if (c.repair) {
    EXPECT_EQ(CrashScenario::Visible(dir.Path()), made);
  }
  EXPECT_EQ(CrashScenario::RecoveredSetProblem(dir.Path(), before.at("film.avi")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KilledWithRecovery,
    ::testing::Values(RecoveryKill{"SplitWhileWritingRecoveryPieces", false, SysCall::Create, 7},
                      RecoveryKill{"SplitBeforeTheJournal", false, SysCall::Syncfs, 1},
                      RecoveryKill{"SplitBetweenTwoRenames", false, SysCall::Rename, 4},
                      RecoveryKill{"RepairWhileWriting", true, SysCall::Create, 2},
                      RecoveryKill{"RepairBeforeTheJournal", true, SysCall::Syncfs, 1},
                      RecoveryKill{"RepairBetweenTwoRenames", true, SysCall::Rename, 2}),
    testing::RowName());

// A split killed between its renames leaves its set part old and part new, with its
// journal. A run that only reads the set (a check, a join elsewhere, the window's look)
// never finishes that commit, nor writes anything else: it says that the set is
// unfinished, in the documented words, and leaves every file as it was. So in the set's
// own folder, in a folder of another user's (where it could not finish it either), and on
// a read-only mount.
enum class Reader { Verify, VerifyOnTheCommandLine, JoinElsewhere, Summary };
enum class Place { OwnFolder, OtherUsersFolder, ReadOnlyMount };

struct Unfinished {
  Reader reader;
  Place place;
};

std::string CaseName(const ::testing::TestParamInfo<Unfinished>& info) {
  static const char* const kReaders[] = {"Verify", "VerifyOnTheCommandLine", "JoinElsewhere",
                                         "Summary"};
  static const char* const kPlaces[] = {"InItsFolder", "InAnotherUsersFolder", "OnAReadOnlyMount"};
  return std::string(kReaders[static_cast<int>(info.param.reader)]) +
         kPlaces[static_cast<int>(info.param.place)];
}

void PrintTo(const Unfinished& c, std::ostream* os) {
  *os << CaseName({c, 0});
}

// The folder mounted again, read-only, at another path, for the life of this object.
class ReadOnlyView {
 public:
  ReadOnlyView(const std::string& folder, const std::string& at) : at_(at) {
    mounted_ = ::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted_ &&
        ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::umount2(at.c_str(), MNT_DETACH);
      mounted_ = false;
    }
  }
  ~ReadOnlyView() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// What the reader told the user, or what went wrong otherwise.
std::string ReadSet(Reader reader, const std::string& folder, const std::string& out) {
  const std::string piece = folder + "/film.avi.dp0";
  EngineRunner engine;
  Outcome outcome;
  switch (reader) {
    case Reader::Verify:
      outcome = engine.Verify(piece);
      break;
    case Reader::VerifyOnTheCommandLine: {
      // The refusal on standard error, naming the piece, and nothing on standard output.
      const auto r = testing::CliProcess::Run({"verify", piece});
      const std::string prefix = "tesmarin-cli: " + piece + ": ";
      return r.status == 1 && r.out.empty() && r.err.starts_with(prefix)
                 ? r.err.substr(prefix.size())
                 : "exit " + std::to_string(r.status) + r.out + r.err;
    }
    case Reader::JoinElsewhere:
      outcome = engine.Join(piece, out + "/joined");
      if (::access((out + "/joined").c_str(), F_OK) == 0) return "an output was written";
      break;
    case Reader::Summary: {
      const SetSummary summary = Engine::Summarize(piece);
      return summary.kind == SetSummary::Kind::Problem ? summary.text + "\n" : "no problem";
    }
  }
  if (outcome.kind != Outcome::Kind::Refused) return "not refused: " + outcome.errorText;
  std::string said;
  for (const std::string& message : engine.notices.messages) said += message + "\n";
  return said;
}

class UnfinishedSet : public ::testing::TestWithParam<Unfinished> {};

TEST_P(UnfinishedSet, IsReportedToAReaderAndLeftAsItIs) {
  const Unfinished& c = GetParam();
  if (c.place != Place::OwnFolder && !testing::OtherUser::Available())
    GTEST_SKIP() << "another user and a read-only mount need root";
  TestDir dir;
  TestDir out;
  ::chmod(dir.Path().c_str(), 0755);
  ::chmod(out.Path().c_str(), 0777);
  const CrashScenario scenario(true, 256 * kKiB, 4 * 256 * kKiB, "film.avi");
  scenario.Lay(dir.Path());
  // Two new pieces in place, three to come, the old set's pieces 5 and 6 still there.
  ASSERT_TRUE(KilledAt(scenario, dir.Path(), SysCall::Link, 3));
  ASSERT_EQ(::access((dir / ".film.avi.tesmarin-commit").c_str(), F_OK), 0);
  const Snapshot before = dir.Snapshot();

  std::string folder = dir.Path();
  TestDir mountPoint;
  std::optional<ReadOnlyView> view;
  if (c.place == Place::ReadOnlyMount) {
    view.emplace(dir.Path(), mountPoint.Path());
    if (!view->Mounted()) GTEST_SKIP() << "cannot bind-mount read-only here";
    folder = mountPoint.Path();
  }
  // The build may sit where only its owner can go (a checkout in a 0700 folder): then
  // another user cannot start the command line at all, which says nothing of the engine.
  if (c.place == Place::OtherUsersFolder && c.reader == Reader::VerifyOnTheCommandLine &&
      testing::OtherUser::Run(testing::OtherUser::kNobody, [] {
        return std::string(::access(testing::CliProcess::Program().c_str(), X_OK) == 0 ? "y" : "n");
      }) != "y")
    GTEST_SKIP() << "another user cannot reach " << testing::CliProcess::Program();
  const auto read = [&] { return ReadSet(c.reader, folder, out.Path()); };
  const std::string said = c.place == Place::OtherUsersFolder
                               ? testing::OtherUser::Run(testing::OtherUser::kNobody, read)
                               : read();
  EXPECT_EQ(said, std::string(texts::kSetInterrupted) + "\n");
  EXPECT_EQ(dir.Snapshot(), before) << "a reader changed the unfinished set";
}

std::vector<Unfinished> EveryReaderInEveryPlace() {
  std::vector<Unfinished> cases;
  for (Reader reader :
       {Reader::Verify, Reader::VerifyOnTheCommandLine, Reader::JoinElsewhere, Reader::Summary})
    for (Place place : {Place::OwnFolder, Place::OtherUsersFolder, Place::ReadOnlyMount})
      cases.push_back({reader, place});
  return cases;
}

// Read-only media: a split beside its source there, or a join into it, says the folder
// cannot be written, before anything else (not that the disk is full: its free space
// reads 0).
TEST(ReadOnlyMedia, ARunThatWouldWriteThereSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "a read-only mount needs root";
  TestDir dir;
  TestDir at;
  dir.MakeFile("film.avi", 3000);
  dir.LaySet("set.bin", 3000, 1024);
  ReadOnlyView view(dir.Path(), at.Path());
  if (!view.Mounted()) GTEST_SKIP() << "cannot bind-mount read-only here";
  const Snapshot before = dir.Snapshot();

  EngineRunner split;
  EXPECT_EQ(split.Split(at / "film.avi", "1"), Outcome::Of(Outcome::Kind::Refused));
  EXPECT_EQ(split.notices.messages, std::vector<std::string>{texts::FolderNotWritable(at.Path())});
  EngineRunner join;
  EXPECT_EQ(join.Join(dir / "set.bin.dp0", at / "joined"), Outcome::Of(Outcome::Kind::Refused));
  EXPECT_EQ(join.notices.messages, std::vector<std::string>{texts::FolderNotWritable(at.Path())});
  EXPECT_EQ(dir.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnfinishedSet, ::testing::ValuesIn(EveryReaderInEveryPlace()),
                         CaseName);

}  // namespace
}  // namespace tesmarin
