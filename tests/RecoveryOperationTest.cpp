// Recovery pieces through the engine's front door, as the window and the command line use
// them: a split writes them in its own commit and takes stale ones away; a join rebuilds
// what is lost or damaged into its output and leaves the pieces alone; verify says whether
// a damaged set can be repaired; a repair mends the set in place. Damage beyond what the
// recovery pieces can rebuild is refused before anything is written, naming what is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "EngineRunner.h"
#include "FolderSnapshot.h"
#include "NamedRow.h"
#include "TestDir.h"
#include "engine/api/Texts.h"

namespace tesmarin {
namespace {

using testing::CliProcess;
using testing::EngineRunner;
using testing::FolderSnapshot;
using testing::TestDir;

constexpr std::uint64_t kKiB = 1024;

// The data pieces and recovery pieces of the set base in its folder, by name.
std::vector<std::string> SetFiles(const TestDir& dir, const std::string& base, bool recovery) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename();
    const std::string mark = recovery ? ".dpr" : ".dp";
    if (name.starts_with(base + mark) &&
        name.find_first_not_of("0123456789", base.size() + mark.size()) == std::string::npos &&
        name.size() > base.size() + mark.size())
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The data pieces joined by hand, in the order of their numbers, as `cat` would.
std::string Concatenated(const TestDir& dir, const std::string& base) {
  std::string all;
  for (std::int64_t k = 0;; ++k) {
    const std::string piece = dir / (base + ".dp" + std::to_string(k));
    if (!std::filesystem::exists(piece)) return all;
    all += TestDir::Read(piece);
  }
}

struct SplitShape {
  const char* name;
  std::uint64_t source;
  std::int32_t pieceKiB;
  int recovery;
  bool checksum;
};

class SplitWithRecovery : public ::testing::TestWithParam<SplitShape> {};

// The pieces stay plain byte ranges, the recovery pieces come beside them in the same run,
// no working file is left, and the reference rebuilder, which knows nothing of this
// program, rebuilds any N lost pieces from what the split wrote.
TEST_P(SplitWithRecovery, WritesPiecesThatARebuilderWithoutThisProgramCanRebuild) {
  const SplitShape& c = GetParam();
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", c.source);
  EngineRunner engine;
  SplitRequest request{source, std::to_string(c.pieceKiB)};
  request.checksum = c.checksum;
  request.recovery = c.recovery;
  ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
  EXPECT_TRUE(engine.AllClosed());
  EXPECT_EQ(engine.notices.messages, std::vector<std::string>{texts::kSplitDone});
  EXPECT_EQ(Concatenated(dir, "s.bin"), TestDir::Read(source));
  ASSERT_FALSE(SetFiles(dir, "s.bin", true).empty());
  for (const auto& [name, entry] : dir.Snapshot()) EXPECT_FALSE(name.starts_with(".")) << name;
  if (c.checksum) {
    // The list names the data pieces alone, as older versions expect.
    const std::string list = TestDir::Read(dir / "s.bin.dp.sha256");
    EXPECT_EQ(list.find(".dpr"), std::string::npos);
    const auto check =
        CliProcess::RunProgram("sha256sum", {"-c", "--quiet", "s.bin.dp.sha256"}, dir.Path());
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }

  // Lose the first N pieces (piece 0 among them) and rebuild them without the engine.
  const std::int64_t pieces = static_cast<std::int64_t>(SetFiles(dir, "s.bin", false).size());
  for (std::int64_t k = 0; k < std::min<std::int64_t>(c.recovery, pieces); ++k)
    std::filesystem::remove(dir / ("s.bin.dp" + std::to_string(k)));
  const auto run =
      CliProcess::RunProgram("python3", {TESMARIN_TOOLS_DIR "/rebuild-set.py", dir / "s.bin.dpr0"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Concatenated(dir, "s.bin"), TestDir::Read(source));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SplitWithRecovery,
    ::testing::Values(SplitShape{"OneLost", 300 * kKiB + 17, 64, 1, false},
                      SplitShape{"TwoLostWithList", 1000 * kKiB + 5, 100, 2, true},
                      SplitShape{"EmptyLastPiece", 256 * kKiB, 64, 2, false},
                      SplitShape{"ManySmallPieces", 200 * kKiB + 3, 1, 3, true},
                      SplitShape{"EmptySource", 0, 4, 1, false}),
    testing::RowName());

struct Refusal {
  const char* name;
  int recovery;
  std::string message;
};

class SplitRecoveryRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(SplitRecoveryRefused, BeforeWritingAnything) {
  const Refusal& c = GetParam();
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", 10 * kKiB);
  const auto before = dir.Snapshot();
  EngineRunner engine;
  SplitRequest request{source, "4"};
  request.recovery = c.recovery;
  EXPECT_EQ(engine.Split(request).kind, Outcome::Kind::Refused);
  EXPECT_EQ(engine.notices.messages, std::vector<std::string>{c.message});
  EXPECT_EQ(dir.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Counts, SplitRecoveryRefused,
                         ::testing::Values(Refusal{"Negative", -1, texts::RecoveryOutOfRange(255)},
                                           Refusal{"MoreThanAParityRowCount", 256,
                                                   texts::RecoveryOutOfRange(255)}),
                         testing::RowName());

// Recovery pieces of an earlier split of the name describe a set that is no longer there:
// a new split takes those it does not write away, in its own commit, with or without
// recovery pieces of its own, and refuses, as for old pieces, when one is not the user's
// own regular file.
TEST(SplitRecoveryStale, GoWithTheNewSplitsCommit) {
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", 40 * kKiB);
  EngineRunner engine;
  SplitRequest request{source, "1"};
  request.recovery = 5;
  ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
  const auto many = SetFiles(dir, "s.bin", true);
  request.sizeText = "20";
  request.recovery = 1;
  ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
  const auto few = SetFiles(dir, "s.bin", true);
  EXPECT_LT(few.size(), many.size());
  ASSERT_EQ(engine.Split(source, "20").kind, Outcome::Kind::Done);
  EXPECT_TRUE(SetFiles(dir, "s.bin", true).empty());

  ASSERT_EQ(::mkdir((dir / "s.bin.dpr7").c_str(), 0755), 0);
  const auto before = dir.Snapshot();
  EXPECT_EQ(engine.Split(source, "20").kind, Outcome::Kind::Refused);
  EXPECT_EQ(engine.notices.messages.back(), texts::NotOursToRemove("s.bin.dpr7"));
  EXPECT_EQ(dir.Snapshot(), before);
}

}  // namespace
}  // namespace tesmarin

namespace tesmarin {
namespace {

enum class Expect { Rebuilt, OnlyRecoveryDamaged, TooMuchLost };

struct Damage {
  const char* name;
  // The set: 1000 KiB + 5 in 100 KiB pieces (10 pieces), or 640 KiB in 64 KiB pieces, whose
  // last piece is empty; both with two recovery pieces.
  bool exactMultiple;
  std::function<void(const TestDir&)> damage;
  Expect expect;
  // The data pieces named: rebuilt, or lost beyond repair.
  std::vector<std::string> pieces;
};

std::string Names(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : "、") + name;
  return list;
}

const auto Lose = [](std::vector<std::string> names) {
  return [names](const TestDir& dir) {
    for (const std::string& name : names) ASSERT_EQ(::unlink((dir / name).c_str()), 0) << name;
  };
};

class DamagedSplitSet : public ::testing::TestWithParam<std::tuple<Damage, bool>> {
 protected:
  void SetUp() override {
    const auto& [c, checksum] = GetParam();
    source_ = dir_.MakeFile("s.bin", c.exactMultiple ? 640 * kKiB : 1000 * kKiB + 5);
    SplitRequest request{source_, c.exactMultiple ? "64" : "100"};
    request.checksum = checksum;
    request.recovery = 2;
    ASSERT_EQ(engine_.Split(request).kind, Outcome::Kind::Done);
    for (const auto& [name, entry] : dir_.Snapshot()) originals_[name] = entry;
    c.damage(dir_);
    damaged_ = dir_.Snapshot();
  }

  // A run on a set that lost more than its recovery pieces rebuild: refused before it
  // writes, naming what is lost.
  void ExpectRefusedUnchanged(const Outcome& outcome, const Damage& c) {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Refused);
    EXPECT_EQ(engine_.notices.messages.back(), texts::RecoveryShort(Names(c.pieces)));
    EXPECT_EQ(dir_.Snapshot(), damaged_);
  }

  TestDir dir_;
  std::string source_;
  EngineRunner engine_;
  FolderSnapshot::Entries originals_;
  FolderSnapshot::Entries damaged_;
};

// The join writes the source byte for byte and leaves the pieces as they are, saying what
// it rebuilt; or it refuses before writing, naming what is lost.
TEST_P(DamagedSplitSet, JoinRebuildsIntoItsOutputOrRefuses) {
  const auto& [c, checksum] = GetParam();
  const std::string output = dir_ / "joined";
  const Outcome outcome = engine_.Join(dir_ / "s.bin.dpr0", output);
  EXPECT_TRUE(engine_.notices.questions.empty());
  if (c.expect == Expect::TooMuchLost) return ExpectRefusedUnchanged(outcome, c);
  ASSERT_EQ(outcome.kind, Outcome::Kind::Done) << engine_.notices.messages.back();
  EXPECT_TRUE(TestDir::SameBytes(output, source_));
  std::string done = checksum ? texts::kJoinVerified : texts::kJoinDone;
  if (c.expect == Expect::Rebuilt) done += "\n" + texts::PiecesRebuilt(Names(c.pieces));
  EXPECT_EQ(engine_.notices.messages.back(), done);
  ASSERT_EQ(::unlink(output.c_str()), 0);
  EXPECT_EQ(dir_.Snapshot(), damaged_);
}

// Verify writes nothing and says what is wrong, then whether a repair can mend it.
TEST_P(DamagedSplitSet, VerifySaysWhetherARepairCanMendIt) {
  const auto& [c, checksum] = GetParam();
  EXPECT_EQ(engine_.Verify(dir_ / "s.bin.dpr0").kind, Outcome::Kind::Refused);
  const std::string& said = engine_.notices.messages.back();
  const std::string tail = c.expect == Expect::TooMuchLost ? texts::RecoveryShort(Names(c.pieces))
                                                           : texts::CanRepair("s.bin.dpr0");
  EXPECT_TRUE(said.ends_with("\n" + tail)) << said;
  EXPECT_EQ(dir_.Snapshot(), damaged_);
}

// A repair gives back every file as the split made it, in place: afterwards verify says
// whole, and so does sha256sum -c; beyond what can be rebuilt it changes nothing.
TEST_P(DamagedSplitSet, RepairMendsTheSetInPlaceOrChangesNothing) {
  const auto& [c, checksum] = GetParam();
  const Outcome outcome = engine_.Repair(dir_ / "s.bin.dpr0");
  if (c.expect == Expect::TooMuchLost) return ExpectRefusedUnchanged(outcome, c);
  ASSERT_EQ(outcome.kind, Outcome::Kind::Done) << engine_.notices.messages.back();
  EXPECT_TRUE(engine_.AllClosed());
  EXPECT_TRUE(engine_.notices.messages.back().starts_with(std::string(texts::kRepairDone) + "\n"));
  EXPECT_EQ(dir_.Snapshot(), originals_);
  EXPECT_EQ(engine_.Verify(dir_ / "s.bin.dp0").kind, Outcome::Kind::Done)
      << engine_.notices.messages.back();
  if (checksum) {
    const auto check =
        CliProcess::RunProgram("sha256sum", {"-c", "--quiet", "s.bin.dp.sha256"}, dir_.Path());
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
  EXPECT_EQ(engine_.Repair(dir_ / "s.bin.dp0").kind, Outcome::Kind::Done);
  EXPECT_EQ(engine_.notices.messages.back(), texts::kSetWhole);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedSplitSet,
    ::testing::Combine(
        ::testing::Values(
            Damage{"LostPiece0", false, Lose({"s.bin.dp0"}), Expect::Rebuilt, {"s.bin.dp0"}},
            Damage{"LostTwoDataPieces",
                   false,
                   Lose({"s.bin.dp3", "s.bin.dp10"}),
                   Expect::Rebuilt,
                   {"s.bin.dp3", "s.bin.dp10"}},
            Damage{
                "LostEmptyLastPiece", true, Lose({"s.bin.dp10"}), Expect::Rebuilt, {"s.bin.dp10"}},
            Damage{
                "LostRecoveryPieces", false, Lose({"s.bin.dpr1"}), Expect::OnlyRecoveryDamaged, {}},
            Damage{"SameLengthDamageInData",
                   false,
                   [](const TestDir& d) { TestDir::FlipByte(d / "s.bin.dp4", 5000); },
                   Expect::Rebuilt,
                   {"s.bin.dp4"}},
            Damage{"SameLengthDamageInRecoveryAndALostPiece",
                   false,
                   [](const TestDir& d) {
                     TestDir::FlipByte(d / "s.bin.dpr0",
                                       static_cast<long>(TestDir::SizeOf(d / "s.bin.dpr0")) - 9);
                     ASSERT_EQ(::unlink((d / "s.bin.dp2").c_str()), 0);
                   },
                   Expect::Rebuilt,
                   {"s.bin.dp2"}},
            Damage{
                "Truncated",
                false,
                [](const TestDir& d) { ASSERT_EQ(::truncate((d / "s.bin.dp5").c_str(), 1000), 0); },
                Expect::Rebuilt,
                {"s.bin.dp5"}},
            Damage{"TooManyLost",
                   false,
                   Lose({"s.bin.dp1", "s.bin.dp2", "s.bin.dp3"}),
                   Expect::TooMuchLost,
                   {"s.bin.dp1", "s.bin.dp2", "s.bin.dp3"}}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "WithList" : "");
    });

struct Glance {
  const char* name;
  std::function<void(const TestDir&)> damage;
  const char* chosen;  // the file the summary is asked about
  SetSummary::Kind kind;
  std::vector<std::string> pieces;
  std::string text;
};

class SummaryWithRecovery : public ::testing::TestWithParam<Glance> {};

// The quick look judges the set by the recovery pieces' headers and the lengths alone: what
// is missing or of a wrong length, and whether they can rebuild it; a lost piece 0 is
// looked at from any other file of the set.
TEST_P(SummaryWithRecovery, SaysWhetherTheSetCanBeRebuilt) {
  const Glance& c = GetParam();
  TestDir dir;
  SplitRequest request{dir.MakeFile("s.bin", 1000 * kKiB + 5), "100"};
  request.recovery = 2;
  EngineRunner engine;
  ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
  c.damage(dir);
  const SetSummary summary = Engine::Summarize(dir / c.chosen);
  EXPECT_EQ(summary.kind, c.kind);
  EXPECT_EQ(summary.pieces, c.pieces);
  EXPECT_EQ(summary.text, c.text);
  EXPECT_EQ(summary.count, 11);
  EXPECT_EQ(summary.total, 1000 * kKiB + 5);
  EXPECT_GE(summary.recovery, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, SummaryWithRecovery,
    ::testing::Values(
        Glance{"Whole", [](const TestDir&) {}, "s.bin.dp0", SetSummary::Kind::Whole, {}, ""},
        Glance{"LostPiece0FromARecoveryPiece", Lose({"s.bin.dp0"}), "s.bin.dpr0",
               SetSummary::Kind::Rebuildable, {"s.bin.dp0"}, ""},
        Glance{"LostLastPieceAndARecoveryPiece", Lose({"s.bin.dp10", "s.bin.dpr1"}), "s.bin.dp1",
               SetSummary::Kind::Rebuildable, {"s.bin.dp10", "s.bin.dpr1"}, ""},
        Glance{"Truncated",
               [](const TestDir& d) { ASSERT_EQ(::truncate((d / "s.bin.dp5").c_str(), 1000), 0); },
               "s.bin.dp0", SetSummary::Kind::Rebuildable, {"s.bin.dp5"}, ""},
        Glance{"TooManyLost", Lose({"s.bin.dp1", "s.bin.dp2", "s.bin.dp3"}), "s.bin.dp0",
               SetSummary::Kind::BeyondRepair, {"s.bin.dp1", "s.bin.dp2", "s.bin.dp3"},
               texts::RecoveryShort("s.bin.dp1、s.bin.dp2、s.bin.dp3")}),
    testing::RowName());

// The command line's words for it: split --recovery, verify's advice, repair, and the
// usage errors.
TEST(RecoveryCommandLine, SplitsRepairsAndRefusesWrongUse) {
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", 300 * kKiB);
  ASSERT_EQ(CliProcess::Run({"split", source, "64", "--recovery=2", "--checksum"}).status, 0);
  ASSERT_EQ(::unlink((dir / "s.bin.dp0").c_str()), 0);
  const auto verify = CliProcess::Run({"verify", dir / "s.bin.dp1"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.err.find(texts::CanRepair("s.bin.dp1")), std::string::npos) << verify.err;
  const auto repair = CliProcess::Run({"repair", dir / "s.bin.dp1"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_EQ(CliProcess::Run({"verify", dir / "s.bin.dp0"}).status, 0);
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"repair"},
                                                {"repair", "a", "b"},
                                                {"join", "a", "b", "--recovery", "1"},
                                                {"split", source, "64", "--recovery", "x"},
                                                {"repair", "a", "--yes"}})
    EXPECT_EQ(CliProcess::Run(wrong).status, 2) << wrong.back();
}

}  // namespace
}  // namespace tesmarin

namespace tesmarin {
namespace {

// Recovery pieces of another split of the same name beside a set: an earlier split's
// left behind when a new one was copied over it, or another source's. Which split the
// recovery pieces describe is decided by what the data bears out, never by how many files
// say so: the set's own rebuild what is lost, the others count as lost, and where the data
// cannot tell two splits apart nothing is rebuilt from either.
struct Rival {
  const char* name;
  bool checksum;
  int recovery;  // our split's
  // Lays the rival split's recovery pieces (made in other) beside ours, and any damage.
  std::function<void(const TestDir& ours, const TestDir& other)> plant;
  Outcome::Kind join;
  std::string joinSays;    // the join's last message
  std::string verifySays;  // the check's last message
  Outcome::Kind repair;
  std::string repairSays;
  // After the repair: every file of our split as it made it (else: as planted).
  bool repaired;
};

TESMARIN_ROW_PRINTS_ITS_NAME(Rival);

constexpr std::uint64_t kRivalSource = 320 * kKiB + 5;  // eleven pieces of 32 KiB

// The other split: the same source with 16 bytes changed in piece `edited` (an earlier or a
// forged version of it), or another source altogether (edited < 0), split with N.
void SplitOther(const TestDir& other, const std::string& ours, int edited, int recovery) {
  std::string bytes =
      edited >= 0 ? TestDir::Read(ours) : TestDir::Read(other.MakeFile("x", kRivalSource, 9));
  if (edited >= 0) bytes.replace(static_cast<std::size_t>(edited) * 32 * kKiB + 100, 16, 16, 'Z');
  other.WriteText("s.bin", bytes);
  SplitRequest request{other / "s.bin", "32"};
  request.recovery = recovery;
  EngineRunner engine;
  ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
}

void Take(const TestDir& from, const TestDir& to, const std::vector<std::string>& names) {
  for (const std::string& name : names) to.WriteText(name, TestDir::Read(from / name));
}

class RivalRecoveryPieces : public ::testing::TestWithParam<Rival> {
 protected:
  void SetUp() override {
    const Rival& c = GetParam();
    source_ = dir_.MakeFile("s.bin", kRivalSource);
    SplitRequest request{source_, "32"};
    request.checksum = c.checksum;
    request.recovery = c.recovery;
    ASSERT_EQ(engine_.Split(request).kind, Outcome::Kind::Done);
    originals_ = dir_.Snapshot();
    c.plant(dir_, other_);
    planted_ = dir_.Snapshot();
  }
  TestDir dir_;
  TestDir other_;
  std::string source_;
  EngineRunner engine_;
  FolderSnapshot::Entries originals_;
  FolderSnapshot::Entries planted_;
};

TEST_P(RivalRecoveryPieces, NeverOutvoteTheData) {
  const Rival& c = GetParam();
  // The reference rebuilder, from docs/FORMAT.md alone, comes to the same: it would mend
  // the set where the repair does, and writes nothing when asked only to check.
  const auto reference = CliProcess::RunProgram(
      "python3", {TESMARIN_TOOLS_DIR "/rebuild-set.py", dir_ / "s.bin.dp0", "--check"});
  EXPECT_EQ(reference.status, c.repair == Outcome::Kind::Done ? 0 : 1)
      << reference.out << reference.err;
  EXPECT_EQ(dir_.Snapshot(), planted_);
  const std::string output = dir_ / "joined";
  EXPECT_EQ(engine_.Join(dir_ / "s.bin.dp0", output).kind, c.join);
  EXPECT_EQ(engine_.notices.messages.back(), c.joinSays);
  if (c.join == Outcome::Kind::Done) {
    EXPECT_TRUE(TestDir::SameBytes(output, source_));
    ASSERT_EQ(::unlink(output.c_str()), 0);
  }
  EXPECT_EQ(dir_.Snapshot(), planted_);

  EXPECT_EQ(engine_.Verify(dir_ / "s.bin.dp0").kind, Outcome::Kind::Refused);
  EXPECT_EQ(engine_.notices.messages.back(), c.verifySays);
  EXPECT_EQ(dir_.Snapshot(), planted_);

  EXPECT_EQ(engine_.Repair(dir_ / "s.bin.dp0").kind, c.repair);
  EXPECT_EQ(engine_.notices.messages.back(), c.repairSays);
  if (c.repaired) {
    // Ours back as split; the rival's beyond our set's recovery pieces stay as they were.
    auto after = dir_.Snapshot();
    for (const auto& [name, entry] : planted_)
      if (!originals_.count(name)) {
        EXPECT_EQ(after.at(name), entry) << name;
        after.erase(name);
      }
    EXPECT_EQ(after, originals_);
  } else {
    EXPECT_EQ(dir_.Snapshot(), planted_);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RivalRecoveryPieces,
    ::testing::Values(
        // An earlier version, split with --recovery 3, under a new one split with 1 and
        // copied over it: the stale s.bin.dpr1 and .dpr2 outnumber the new .dpr0, yet the
        // data bears out the new one. Nothing is rebuilt, and the repair touches nothing.
        Rival{"StaleOutnumberTheNew", false, 1,
              [](const TestDir& d, const TestDir& o) {
                SplitOther(o, d / "s.bin", 2, 3);
                Take(o, d, {"s.bin.dpr1", "s.bin.dpr2"});
              },
              Outcome::Kind::Done, texts::kJoinDone,
              std::string(texts::kSetWhole) + "\n" +
                  texts::RecoveryNotOfSet("s.bin.dpr1、s.bin.dpr2"),
              Outcome::Kind::Done, texts::kSetWhole, false},
        // The same with the edited piece lost: both splits fit every piece there, and
        // would rebuild it differently. Nothing is rebuilt from either.
        Rival{"StaleAndTheEditedPieceLost", false, 1,
              [](const TestDir& d, const TestDir& o) {
                SplitOther(o, d / "s.bin", 2, 3);
                Take(o, d, {"s.bin.dpr1", "s.bin.dpr2"});
                ASSERT_EQ(::unlink((d / "s.bin.dp2").c_str()), 0);
              },
              Outcome::Kind::Refused,
              texts::RecoveryAmbiguous("s.bin.dpr0、s.bin.dpr1、s.bin.dpr2"),
              texts::PieceMissing("s.bin.dp2") + "\n" +
                  texts::RecoveryAmbiguous("s.bin.dpr0、s.bin.dpr1、s.bin.dpr2"),
              Outcome::Kind::Refused,
              texts::RecoveryAmbiguous("s.bin.dpr0、s.bin.dpr1、s.bin.dpr2"), false},
        // Another source's split of the same name and length in the place of .dpr0, and a
        // piece lost: two losses of the two ours survive.
        Rival{
            "ForeignInTheirPlaceAndAPieceLost", false, 2,
            [](const TestDir& d, const TestDir& o) {
              SplitOther(o, d / "s.bin", -1, 2);
              Take(o, d, {"s.bin.dpr0"});
              ASSERT_EQ(::unlink((d / "s.bin.dp4").c_str()), 0);
            },
            Outcome::Kind::Done,
            std::string(texts::kJoinDone) + "\n" + texts::PiecesRebuilt("s.bin.dp4"),
            texts::PieceMissing("s.bin.dp4") + "\n" + texts::RecoveryNotOfSet("s.bin.dpr0") + "\n" +
                texts::CanRepair("s.bin.dp0"),
            Outcome::Kind::Done,
            std::string(texts::kRepairDone) + "\n" + texts::PiecesRebuilt("s.bin.dp4、s.bin.dpr0"),
            true},
        // Our own recovery pieces under each other's names: a file counts only under its
        // own number, so these vouch for nothing (renamed back, they would).
        Rival{"Swapped", false, 2,
              [](const TestDir& d, const TestDir&) {
                ASSERT_EQ(::rename((d / "s.bin.dpr0").c_str(), (d / "t").c_str()), 0);
                ASSERT_EQ(::rename((d / "s.bin.dpr1").c_str(), (d / "s.bin.dpr0").c_str()), 0);
                ASSERT_EQ(::rename((d / "t").c_str(), (d / "s.bin.dpr1").c_str()), 0);
              },
              Outcome::Kind::Done, texts::kJoinDone,
              std::string(texts::kSetWhole) + "\n" +
                  texts::RecoveryNotOfSet("s.bin.dpr0、s.bin.dpr1"),
              Outcome::Kind::Refused, texts::NoRecovery("s.bin.dp0"), false},
        // A forgery in a folder that is not shared: a copy of the set with 16 bytes of piece
        // 0 changed, split with --recovery 3, its .dpr1 and .dpr2 laid beside ours, and
        // ours lost. The data alone fits the forgery but for piece 0; the list says piece 0
        // is intact, so the forgery rebuilds nothing, and the repair writes nothing.
        Rival{"ForgeryThatTheListContradicts", true, 1,
              [](const TestDir& d, const TestDir& o) {
                SplitOther(o, d / "s.bin", 0, 3);
                Take(o, d, {"s.bin.dpr1", "s.bin.dpr2"});
                ASSERT_EQ(::unlink((d / "s.bin.dpr0").c_str()), 0);
              },
              Outcome::Kind::Done, texts::kJoinVerified,
              std::string(texts::kSetVerified) + "\n" +
                  texts::RecoveryNotOfSet("s.bin.dpr1、s.bin.dpr2"),
              Outcome::Kind::Refused, texts::NoRecovery("s.bin.dp0"), false},
        // An earlier version's recovery pieces alone beside a new split with its list, and
        // the one piece in which the two differ lost: the data cannot show they are stale,
        // but what they rebuild is not the piece the list names, and nothing is written.
        Rival{"StaleRebuildWhatTheListRefuses", true, 1,
              [](const TestDir& d, const TestDir& o) {
                SplitOther(o, d / "s.bin", 2, 3);
                Take(o, d, {"s.bin.dpr1", "s.bin.dpr2"});
                ASSERT_EQ(::unlink((d / "s.bin.dpr0").c_str()), 0);
                ASSERT_EQ(::unlink((d / "s.bin.dp2").c_str()), 0);
              },
              Outcome::Kind::Refused, texts::PieceDamaged("s.bin.dp2"),
              texts::PieceMissing("s.bin.dp2") + "\n" + texts::CanRepair("s.bin.dp0"),
              Outcome::Kind::Refused, texts::RecoveryShort("s.bin.dp2"), false}),
    testing::RowName());

}  // namespace
}  // namespace tesmarin
