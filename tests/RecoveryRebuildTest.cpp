// Sets with recovery pieces, damaged in every way the format must survive: lost data and
// recovery pieces, same-length damage in each (found without a checksum list), truncated
// and overgrown pieces, the empty last piece, piece 0, groups, cells spread over several
// recovery files, strangers under a recovery file's name. Within what N recovery rows
// allow, a join rebuilds the source byte for byte and a repair gives back every file as
// it was made; beyond it, both say which pieces are lost and write nothing. The reference
// rebuilder in tools/ (Python, the standard library only) does the same from docs/FORMAT.md
// alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "NamedRow.h"
#include "RecoverySet.h"
#include "TestDir.h"
#include "Units.h"
#include "engine/recovery/write/RecoveryShortfall.h"

namespace tesmarin {
namespace {

using testing::CliProcess;
using testing::RecoverySet;
using testing::TestDir;

void Remove(const std::string& path) {
  ASSERT_EQ(::unlink(path.c_str()), 0) << path;
}

void Cut(const std::string& path, off_t length) {
  ASSERT_EQ(::truncate(path.c_str(), length), 0) << path;
}

// Where the payload of a recovery file starts: after its header and records.
long PayloadOf(const RecoverySet& set, std::int64_t q) {
  const RecoveryLayout layout = set.Layout();
  return static_cast<long>(set.Description().Length() + layout.CellCount(q) * layout.RecordSize());
}

struct RebuildShape {
  std::uint64_t source;
  std::uint64_t piece;
  unsigned rows;
};
// Ten pieces, the last of 784 bytes; one group, one stripe, two recovery files.
constexpr RebuildShape kSmall{10000, kKiB, 2};
// Nine pieces, the last one empty.
constexpr RebuildShape kExact{8 * kKiB, kKiB, 2};
// 601 pieces in three groups of 201: piece k in group k mod 3.
constexpr RebuildShape kGroups{600 * kKiB + 10, kKiB, 2};
// Four pieces of 64 KiB in four stripes of 16 KiB; three recovery files of three cells,
// the middle one holding row 0's last stripe and row 1's first two.
constexpr RebuildShape kFitted{3 * 64 * kKiB + 1000, 64 * kKiB, 2};
constexpr RebuildShape kEmpty{0, kKiB, 1};
constexpr RebuildShape kSmallOne{10000, kKiB, 1};
constexpr RebuildShape kSingle{700, kKiB, 1};

enum class Expect {
  Rebuilt,       // the check finds it rebuildable, and it is
  BeyondRepair,  // the check finds more lost than can be rebuilt
  Shortfall,     // only the rebuild finds a damaged parity cell too many (a join checks
                 // parity as it uses it); a check with parity finds it beyond repair
};

struct Damage {
  const char* name;
  RebuildShape shape;
  std::function<void(const RecoverySet&)> damage;
  Expect expect = Expect::Rebuilt;
  std::vector<std::int64_t> beyondRepair = {};
};

TESMARIN_ROW_PRINTS_ITS_NAME(Damage);

class DamagedRecoverySet : public ::testing::TestWithParam<Damage> {};

// The reference rebuilder in tools/, run on a copy of the damaged set: it must come to
// what the engine comes to, without the engine.
void ReferenceRebuild(const TestDir& dir, const RecoverySet& set, Expect expect) {
  TestDir copy;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    std::filesystem::copy(entry.path(), copy.Path());
  const auto before = copy.Snapshot();
  const auto run =
      CliProcess::RunProgram("python3", {TESMARIN_TOOLS_DIR "/rebuild-set.py", copy / "s.bin.dp0"});
  if (expect != Expect::Rebuilt) {
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(copy.Snapshot(), before);
    return;
  }
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const RecoveryLayout layout = set.Layout();
  const auto same = [&](const std::string& path) {
    const std::string name = std::filesystem::path(path).filename();
    EXPECT_TRUE(TestDir::HoldsBytes(copy / name, set.Original(path))) << run.out;
  };
  for (std::int64_t k = 0; k < layout.DataPieces(); ++k) same(set.Piece(k));
  for (std::int64_t q = 0; q < layout.Files(); ++q) same(set.Recovery(q));
}

TEST_P(DamagedRecoverySet, IsRebuiltOrRefused) {
  const Damage& c = GetParam();
  TestDir dir;
  const RecoverySet set(dir, "s.bin", c.shape.source, c.shape.piece, c.shape.rows);
  c.damage(set);
  ReferenceRebuild(dir, set, c.expect);
  const auto before = dir.Snapshot();
  const std::string output = dir / "joined";

  if (c.expect == Expect::Shortfall) {
    EXPECT_THROW(set.JoinInto(output, 2), RecoveryShortfall);
    const auto check = set.Check(true);
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->verdict.rebuildable);
    EXPECT_EQ(check->verdict.beyondRepair, c.beyondRepair);
    return;
  }

  const auto joined = set.JoinInto(output, 2);
  ASSERT_TRUE(joined);
  EXPECT_FALSE(joined->verdict.whole);
  if (c.expect == Expect::BeyondRepair) {
    EXPECT_FALSE(joined->verdict.rebuildable);
    EXPECT_EQ(joined->verdict.beyondRepair, c.beyondRepair);
    EXPECT_FALSE(set.Repair()->verdict.rebuildable);
    EXPECT_EQ(dir.Snapshot(), before);  // neither wrote a thing
    return;
  }
  ASSERT_TRUE(joined->verdict.rebuildable);
  EXPECT_TRUE(TestDir::SameBytes(output, set.Source()));
  Remove(output);

  const auto repaired = set.Repair();
  ASSERT_TRUE(repaired);
  ASSERT_TRUE(repaired->verdict.rebuildable);
  const RecoveryLayout layout = set.Layout();
  for (std::int64_t k = 0; k < layout.DataPieces(); ++k)
    EXPECT_TRUE(TestDir::HoldsBytes(set.Piece(k), set.Original(set.Piece(k))));
  for (std::int64_t q = 0; q < layout.Files(); ++q)
    EXPECT_TRUE(TestDir::HoldsBytes(set.Recovery(q), set.Original(set.Recovery(q))));
  const auto after = set.Check(true);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->verdict.whole);
}

const auto LoseData = [](std::vector<std::int64_t> pieces) {
  return [pieces](const RecoverySet& s) {
    for (std::int64_t k : pieces) Remove(s.Piece(k));
  };
};

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedRecoverySet,
    ::testing::Values(
        Damage{"LostPiece0", kSmall, LoseData({0})},
        Damage{"LostMiddleAndShortLastPiece", kSmall, LoseData({3, 9})},
        Damage{"LostMoreThanN", kSmall, LoseData({1, 2, 3}), Expect::BeyondRepair, {1, 2, 3}},
        Damage{"LostRecoveryAndData", kSmall,
               [](const RecoverySet& s) {
                 Remove(s.Recovery(0));
                 Remove(s.Piece(5));
               }},
        Damage{"SameLengthDamageInData", kSmall,
               [](const RecoverySet& s) {
                 TestDir::FlipByte(s.Piece(4), 100);
                 TestDir::FlipByte(s.Piece(9), 783);
               }},
        Damage{"SameLengthDamageInParityFoundWhileRebuilding", kSmall,
               [](const RecoverySet& s) {
                 TestDir::FlipByte(s.Recovery(0), PayloadOf(s, 0) + 10);
                 Remove(s.Piece(2));
               }},
        Damage{"SameLengthDamageInARecord", kSmall,
               [](const RecoverySet& s) {
                 TestDir::FlipByte(s.Recovery(0), static_cast<long>(s.Description().Length()) + 3);
                 TestDir::FlipByte(s.Piece(1), 0);
               }},
        Damage{"SameLengthDamageInAHeader", kSmall,
               [](const RecoverySet& s) {
                 TestDir::FlipByte(s.Recovery(0), 33);
                 Remove(s.Piece(7));
               }},
        Damage{"TruncatedDataAndRecovery", kSmall,
               [](const RecoverySet& s) {
                 Cut(s.Piece(2), 100);
                 Cut(s.Recovery(1), PayloadOf(s, 1) + 5);
               }},
        Damage{"OvergrownPiece", kSmall,
               [](const RecoverySet& s) {
                 FILE* f = std::fopen(s.Piece(5).c_str(), "ab");
                 std::fputs("more", f);
                 std::fclose(f);
               }},
        Damage{"TwoDamagedPiecesAndADamagedParityCell",
               kSmall,
               [](const RecoverySet& s) {
                 TestDir::FlipByte(s.Piece(1), 5);
                 TestDir::FlipByte(s.Piece(6), 5);
                 TestDir::FlipByte(s.Recovery(0), PayloadOf(s, 0) + 500);
               },
               Expect::Shortfall,
               {1, 6}},
        Damage{"LostEmptyLastPiece", kExact, LoseData({8})},
        Damage{"LostEmptyLastPieceCostsNothing", kExact, LoseData({0, 4, 8})},
        Damage{"LostRunAcrossGroups", kGroups, LoseData({10, 11, 12, 13, 14, 15})},
        Damage{"LostTooManyOfOneGroup",
               kGroups,
               LoseData({0, 3, 6, 7}),
               Expect::BeyondRepair,
               {0, 3, 6}},
        Damage{"LostRecoveryAndPieceInGroups", kGroups,
               [](const RecoverySet& s) {
                 Remove(s.Recovery(0));
                 Remove(s.Piece(600));
               }},
        Damage{"DamagedOneStripeOfALargePiece", kFitted,
               [](const RecoverySet& s) { TestDir::FlipByte(s.Piece(1), 2 * 16 * kKiB + 7); }},
        Damage{"LostRecoveryFileAcrossRowsAndPiece0", kFitted,
               [](const RecoverySet& s) {
                 Remove(s.Recovery(1));
                 Remove(s.Piece(0));
               }},
        Damage{"LostTwoRecoveryFilesAndAPieceOnlyOneStripeBeyond",
               kFitted,
               [](const RecoverySet& s) {
                 Remove(s.Recovery(0));
                 Remove(s.Recovery(2));
                 Remove(s.Piece(0));
               },
               Expect::BeyondRepair,
               {0}},
        Damage{"EmptySourceLostPiece0", kEmpty, LoseData({0})},
        Damage{"SourceShorterThanAPieceLostPiece0", kSingle, LoseData({0})},
        Damage{"ForeignRecoveryFileInThePlaceOfOne", kSmall,
               [](const RecoverySet& s) {
                 TestDir other;
                 const RecoverySet stranger(other, "s.bin", kSmall.source, kSmall.piece, 2);
                 ::rename(stranger.Recovery(1).c_str(), s.Recovery(1).c_str());
                 Remove(s.Piece(0));
               }},
        // Another source's split of the name and length, with three recovery files, two of
        // them beside our one: they outnumber it, yet no byte there is as theirs say.
        Damage{"ForeignRecoveryFilesOutnumberOurs", kSmallOne,
               [](const RecoverySet& s) {
                 TestDir other;
                 const RecoverySet stranger(other, "s.bin", kSmallOne.source, kSmallOne.piece, 3, 1,
                                            5);
                 for (const std::int64_t q : {1, 2})
                   ::rename(stranger.Recovery(q).c_str(), s.Recovery(q).c_str());
                 Remove(s.Piece(3));
               }},
        Damage{"StrayRecoveryFileBeyondTheSet", kSmall, [](const RecoverySet& s) {
                 ::link(s.Recovery(1).c_str(), (s.Set().Base() + ".dpr7").c_str());
                 Remove(s.Piece(6));
               }}));

// A join rebuilds only the stripes that lost cells: one damaged byte in a piece of four
// stripes costs the rebuild of one.
TEST(RecoveryRebuild, DecodesOnlyDamagedStripes) {
  TestDir dir;
  const RecoverySet set(dir, "s.bin", kFitted.source, kFitted.piece, kFitted.rows);
  TestDir::FlipByte(set.Piece(1), 2 * 16 * kKiB + 7);
  const auto check = set.Check(false);
  ASSERT_TRUE(check);
  ASSERT_EQ(check->damage.pieces.size(), 1u);
  EXPECT_EQ(check->damage.pieces[0].lost, (std::vector<DamageMap::Run>{{2, 3}}));
  EXPECT_EQ(check->damage.Units().size(), 1u);
}

// A split by a version that knows nothing of recovery pieces leaves the old ones beside
// its new pieces. They then vouch for no cell at all, which tells them from a damaged set:
// the data bears out no description, and nothing is rebuilt from them.
TEST(RecoveryRebuild, StaleRecoveryFilesMatchNoCell) {
  TestDir dir;
  const RecoverySet set(dir, "s.bin", kSmall.source, kSmall.piece, kSmall.rows);
  const auto whole = set.Check(false);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->damage.matched, 10u);
  const std::string other = TestDir::Read(dir.MakeFile("other", kSmall.source, 7));
  for (std::int64_t k = 0; k < 10; ++k)
    dir.WriteText("s.bin.dp" + std::to_string(k), other.substr(k * kKiB, kKiB));
  EXPECT_FALSE(set.Check(false));
}

}  // namespace
}  // namespace tesmarin
