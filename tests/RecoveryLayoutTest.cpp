// Where the recovery pieces put every byte: the layouts a split plans, for sets from empty
// to many thousand pieces and from 1 KB to FAT32-sized pieces, keep the format's promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <tuple>

#include "NamedRow.h"
#include "Units.h"
#include "engine/recovery/format/RecoveryHeader.h"
#include "engine/recovery/format/RecoveryLayout.h"

namespace tesmarin {
namespace {

constexpr std::uint64_t kMiB = kKiB * kKiB;
constexpr std::uint64_t kGiB = kKiB * kMiB;
constexpr std::uint64_t kHeader = RecoveryHeader::LengthFor(8);

struct LayoutShape {
  const char* name;
  std::uint64_t source;
  std::uint64_t piece;
  unsigned rows;
  // What the plan must come to; 0 where the case does not say.
  std::uint64_t groups = 0;
  std::int64_t files = 0;
};

TESMARIN_ROW_PRINTS_ITS_NAME(LayoutShape);

class PlannedLayout : public ::testing::TestWithParam<LayoutShape> {};

TEST_P(PlannedLayout, KeepsTheFormatsPromises) {
  const LayoutShape& s = GetParam();
  const RecoveryLayout layout = RecoveryLayout::Plan(s.source, s.piece, s.rows, kHeader);
  // A reader that has only the header's numbers finds the same layout.
  const auto read = RecoveryLayout::Of(layout.Params());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Files(), layout.Files());
  if (s.groups != 0) {
    EXPECT_EQ(layout.Groups(), s.groups);
  }
  if (s.files != 0) {
    EXPECT_EQ(layout.Files(), s.files);
  }

  // The pieces are the source, cut as a split cuts it, the last one possibly empty.
  std::uint64_t total = 0;
  for (std::int64_t k = 0; k < layout.DataPieces(); ++k) total += layout.LengthOf(k);
  EXPECT_EQ(total, s.source);
  EXPECT_EQ(layout.DataPieces(), static_cast<std::int64_t>(s.source / s.piece + 1));
  EXPECT_LE(layout.GroupWidth() + layout.ParityRows(), 256u);

  // Every recovery file is as long as its cells say, and no longer than a piece when the
  // pieces are 64 KB or more: a set cut for a medium's limit still fits it.
  std::uint64_t payload = 0;
  for (std::int64_t q = 0; q < layout.Files(); ++q) {
    payload += layout.PayloadLength(q);
    if (s.piece >= RecoveryLayout::kFittedFrom) {
      EXPECT_LE(layout.FileLength(q, kHeader), s.piece) << q;
    }
  }
  EXPECT_EQ(payload, layout.ParityRows() * layout.Groups() * layout.RowLength());
  EXPECT_LE(static_cast<std::uint64_t>(layout.Files()),
            (2 * static_cast<std::uint64_t>(layout.DataPieces()) + 1) * s.rows);

  // No file holds two symbols of one codeword: for every group and stripe, its `rows`
  // parity cells lie in as many different files. (Checked cell by cell where that is
  // quick; the formula is the same for all.)
  if (layout.Cells() <= 200000) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::set<std::int64_t>> filesOf;
    for (std::uint64_t j = 0; j < layout.Cells(); ++j) {
      const auto cell = layout.CellAt(j);
      EXPECT_EQ(layout.CellIndex(cell.row, cell.stripe, cell.group), j);
      filesOf[{cell.group, cell.stripe}].insert(layout.FileOf(j));
    }
    for (const auto& [key, files] : filesOf) ASSERT_EQ(files.size(), s.rows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, PlannedLayout,
    ::testing::Values(LayoutShape{"EmptySource", 0, kKiB, 2, 1, 2},
                      LayoutShape{"ShorterThanAPiece", 700, kKiB, 1, 1, 1},
                      LayoutShape{"ExactMultipleEndsEmpty", 10 * kKiB, kKiB, 3, 1, 3},
                      LayoutShape{"OddPieceLength", 100000, 999, 2, 1, 2},
                      LayoutShape{"OneGiBIn64MiBPieces", kGiB, 64 * kMiB, 2, 1, 3},
                      LayoutShape{"ManySmallPiecesInGroups", 100000 * kKiB, kKiB, 2, 394, 2},
                      LayoutShape{"TwoGroupsOfSmallPieces", 300 * kKiB, kKiB, 2, 2, 2},
                      LayoutShape{"PiecesOf64KiBInGroups", 64 * kMiB, 64 * kKiB, 2, 5, 0},
                      LayoutShape{"SourceJustUnderAFittedPiece", 65500, 64 * kKiB, 2, 1, 0},
                      LayoutShape{"Fat32Pieces", 3 * (4 * kGiB - kKiB) + 5, 4 * kGiB - kKiB, 2, 1,
                                  3},
                      LayoutShape{"ManyRows", 40 * kMiB, kMiB, 100, 1, 0},
                      LayoutShape{"AsManyRowsAsAllowed", 10 * kKiB, kKiB, 255, 11, 255}));

// Every plan for pieces of 64 KB or more, over lengths around the edges, is a layout a
// reader accepts (within its limit on the number of files) and fits every recovery file
// within a piece.
TEST(RecoveryLayout, EveryFittedPlanIsValidAndFits) {
  for (const std::uint64_t piece :
       {64 * kKiB, 65 * kKiB, 100 * kKiB, kMiB, 3 * kMiB + 7 * kKiB, 64 * kMiB, 4 * kGiB - kKiB}) {
    for (const std::uint64_t source : {piece / 2, piece - 1, piece, piece + 1, 3 * piece + 5,
                                       300 * piece - 1, 1000 * piece + 3}) {
      for (const unsigned rows : {1u, 2u, 3u, 17u, 128u, 255u}) {
        const RecoveryLayout layout =
            RecoveryLayout::Plan(source, piece, rows, RecoveryHeader::kMaxLength);
        ASSERT_TRUE(RecoveryLayout::Of(layout.Params())) << piece << " " << source << " " << rows;
        for (const std::int64_t q : {std::int64_t{0}, layout.Files() - 1})
          ASSERT_LE(layout.FileLength(q, RecoveryHeader::kMaxLength), piece)
              << piece << " " << source << " " << rows;
      }
    }
  }
}

// Headers and parameters read from a disk are checked before any arithmetic: each of these
// would overflow, divide by zero or describe an impossible code.
TEST(RecoveryLayout, RefusesImpossibleParameters) {
  const RecoveryLayout::Parameters good =
      RecoveryLayout::Plan(10 * kKiB, kKiB, 2, kHeader).Params();
  ASSERT_TRUE(RecoveryLayout::Of(good));
  const std::vector<std::pair<const char*, RecoveryLayout::Parameters>> bad = {
      {"no piece length", {10 * kKiB, 0, 2, 1, kKiB, 1}},
      {"no rows", {10 * kKiB, kKiB, 0, 1, kKiB, 1}},
      {"256 rows", {10 * kKiB, kKiB, 256, 1, kKiB, 1}},
      {"no groups", {10 * kKiB, kKiB, 2, 0, kKiB, 1}},
      {"more groups than pieces", {10 * kKiB, kKiB, 2, 12, kKiB, 1}},
      {"groups too wide for the rows", {300 * kKiB, kKiB, 2, 1, kKiB, 1}},
      {"no cell width", {10 * kKiB, kKiB, 2, 1, 0, 1}},
      {"cells wider than a piece", {10 * kKiB, kKiB, 2, 1, 2 * kKiB, 1}},
      {"no cells per file", {10 * kKiB, kKiB, 2, 1, kKiB, 0}},
      {"a file holding two rows", {10 * kKiB, kKiB, 2, 1, kKiB, 2}},
      {"a source of 2^62 bytes", {std::uint64_t{1} << 62, kKiB, 2, 1, kKiB, 1}},
      {"cells beyond counting",
       {(std::uint64_t{1} << 62) - 1, std::uint64_t{1} << 61, 255, 1, 1, 1}},
      {"too many files for the pieces", {10 * kKiB, kKiB, 2, 1, 1, 1}},
  };
  for (const auto& [name, p] : bad) EXPECT_FALSE(RecoveryLayout::Of(p)) << name;
}

}  // namespace
}  // namespace tesmarin
