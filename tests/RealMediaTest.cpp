// Runs on the media users carry files on, mounted through FUSE as this kernel may have no
// driver for them: exFAT, which takes names that differ in case for one and has no hard
// links; FAT32, which reports no size, keeps no modes and no file of 4 GiB; and an ISO
// image, where nothing can be created. Each medium is a small image, mounted for one test
// and gone after it; where the machine cannot mount one, the test says why and is skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BytePattern.h"
#include "EngineRunner.h"
#include "FuseMedium.h"
#include "NamedRow.h"
#include "TestDir.h"
#include "engine/api/NameList.h"
#include "engine/api/Texts.h"

namespace tesmarin {
namespace {

using testing::BytePattern;
using testing::EngineRunner;
using testing::FolderSnapshot;
using testing::FuseMedium;
using testing::TestDir;

#define MEDIUM_OR_SKIP(medium) \
  if (!(medium).Mounted()) GTEST_SKIP() << "cannot mount the medium here: " << (medium).Why()

std::string Lowered(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The visible names of folder, as a folder that ignores case compares them.
std::set<std::string> FoldedNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& [name, entry] : FolderSnapshot::Of(folder))
    if (!FolderSnapshot::IsHidden(name)) names.insert(Lowered(name));
  return names;
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes;
}

std::set<std::string> Hidden(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& [name, entry] : FolderSnapshot::Of(folder))
    if (FolderSnapshot::IsHidden(name)) names.insert(name);
  return names;
}

// A split of Film.avi where an older, longer set of film.avi lies: on a medium that takes
// both spellings for one name the old pieces beyond the new set's end are the new set's
// own names, and must go, or the new set joins with them. In a folder that heeds case they
// are another set's, and stay; so they do when someone plants the lock file's name in the
// other spelling to make the folder look as if it ignored case.
struct Spelling {
  const char* name;
  bool exFat;
  bool plantOtherSpelling;
};

TESMARIN_ROW_PRINTS_ITS_NAME(Spelling);

class CaseOfNames : public ::testing::TestWithParam<Spelling> {};

TEST_P(CaseOfNames, OldPiecesGoOnlyWhereTheFolderTakesThemForTheNewOnes) {
  const Spelling& c = GetParam();
  std::unique_ptr<FuseMedium> medium;
  std::unique_ptr<TestDir> local;
  std::string folder;
  if (c.exFat) {
    medium = std::make_unique<FuseMedium>(FuseMedium::Kind::ExFat);
    MEDIUM_OR_SKIP(*medium);
    folder = medium->Path();
  } else {
    local = std::make_unique<TestDir>();
    folder = local->Path();
  }
  TestDir::LaySetIn(folder, "film.avi", 10000, 1024, 1);
  // A killed split of film.avi left a working file: to a folder that ignores case it is
  // the very name the new split writes its piece 1 under, and must go first, like any
  // leftover of the set.
  if (c.exFat) WriteFile(folder + "/.film.avi.dp1.tesmarin-new", "half a piece");
  // The split's lock file is .Film.avi.tesmarin-lock.
  if (c.plantOtherSpelling) WriteFile(folder + "/.fILM.AVI.TESMARIN-LOCK", "planted");
  const std::string source = WriteFile(folder + "/Film.avi", BytePattern::Of(3000, 2));

  EngineRunner engine;
  EXPECT_EQ(engine.Split(folder + "/Film.avi", "1").kind, Outcome::Kind::Done);
  EXPECT_EQ(engine.notices.messages, std::vector<std::string>{texts::kSplitDone});

  if (c.exFat) {
    EXPECT_EQ(FoldedNames(folder),
              (std::set<std::string>{"film.avi", "film.avi.dp0", "film.avi.dp1", "film.avi.dp2"}));
    EXPECT_EQ(Hidden(folder), std::set<std::string>{}) << "old pieces left hidden";
  } else {
    // Both sets side by side: the old one whole, the new one beside it.
    for (int k = 0; k < 10; ++k)
      EXPECT_EQ(::access((folder + "/film.avi.dp" + std::to_string(k)).c_str(), F_OK), 0) << k;
  }
  EngineRunner join;
  EXPECT_EQ(join.Join(folder + "/Film.avi.dp0", folder + "/out").kind, Outcome::Kind::Done);
  EXPECT_TRUE(TestDir::HoldsBytes(folder + "/out", source));
}

INSTANTIATE_TEST_SUITE_P(Media, CaseOfNames,
                         ::testing::Values(Spelling{"ExFat", true, false},
                                           Spelling{"FolderThatHeedsCase", false, false},
                                           Spelling{"PlantedOtherSpelling", false, true}),
                         testing::RowName());

// FAT32 through FUSE reports a size of 0, refuses chmod with ENOSYS and link with EPERM:
// splits and joins still work there, also over the files of an earlier run.
TEST(Fat32, SplitsAndJoinsOverEarlierRunsDespiteNoSizeNoModesNoLinks) {
  FuseMedium fat(FuseMedium::Kind::Fat32);
  MEDIUM_OR_SKIP(fat);
  TestDir dir;
  const std::string source = TestDir::Read(dir.MakeFile("film.avi", 10000, 4));
  for (const char* size : {"1", "3"}) {
    EngineRunner engine;
    EXPECT_EQ(engine.Split(dir / "film.avi", size, fat.Path()).kind, Outcome::Kind::Done) << size;
    EXPECT_EQ(engine.notices.messages, std::vector<std::string>{texts::kSplitDone});
  }
  for (int run = 0; run < 2; ++run) {  // the second replaces the first one's output
    EngineRunner engine;
    EXPECT_EQ(engine.Join(fat / "film.avi.dp0", fat / "out").kind, Outcome::Kind::Done);
    EXPECT_EQ(engine.notices.messages, std::vector<std::string>{texts::kJoinDone});
    EXPECT_TRUE(TestDir::HoldsBytes(fat / "out", source));
  }
  EXPECT_EQ(FoldedNames(fat.Path()),
            (std::set<std::string>{"film.avi.dp0", "film.avi.dp1", "film.avi.dp2", "film.avi.dp3",
                                   "out"}));
  EXPECT_EQ(Hidden(fat.Path()), std::set<std::string>{});
}

// Recovery pieces on a stick: a split writes them, a join rebuilds a lost piece from them
// into its output, a repair puts the piece and a lost recovery piece back, and the set is
// whole again. The join and the repair open each piece a second time after their check
// and must find it as the check read it, on media that make up their inode numbers too.
// Pieces larger than the coder's part are written a part at a time, out of order: FAT
// through FUSE refuses a write that would leave a gap before it, and loses bytes when
// several threads write one file at once. A piece damaged at its own length is copied
// into the output first and its cells rebuilt over it afterwards, many cells at once
// where the machine has the threads.
struct RecoveryMediumCase {
  FuseMedium::Kind kind;
  std::uint64_t length;
  const char* sizeText;
  bool damaged;  // piece 1 and recovery piece 0 lost, or bytes of piece 1 changed
};

class RecoveryOnMedium : public ::testing::TestWithParam<RecoveryMediumCase> {};

TEST_P(RecoveryOnMedium, RebuildsAndRepairsLostPieces) {
  const RecoveryMediumCase& c = GetParam();
  FuseMedium medium(c.kind);
  MEDIUM_OR_SKIP(medium);
  TestDir dir;
  const std::string source = TestDir::Read(dir.MakeFile("film.avi", c.length, 5));
  EngineRunner engine;
  SplitRequest request{dir / "film.avi", c.sizeText};
  request.folder = medium.Path();
  request.recovery = 2;
  ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
  std::vector<std::string> rebuilt = {"film.avi.dp1"};
  if (c.damaged) {
    // A byte in every 64 KiB of the piece: every cell of it to rebuild.
    const std::uint64_t piece = TestDir::SizeOf(medium / "film.avi.dp1");
    for (std::uint64_t at = 100; at < piece; at += 65536)
      TestDir::FlipByte(medium / "film.avi.dp1", static_cast<long>(at));
  } else {
    ASSERT_EQ(::unlink((medium / "film.avi.dp1").c_str()), 0);
    ASSERT_EQ(::unlink((medium / "film.avi.dpr0").c_str()), 0);
    rebuilt.push_back("film.avi.dpr0");
  }

  EXPECT_EQ(engine.Join(medium / "film.avi.dp0", medium / "out").kind, Outcome::Kind::Done);
  EXPECT_TRUE(TestDir::HoldsBytes(medium / "out", source));
  EXPECT_EQ(engine.Repair(medium / "film.avi.dp0").kind, Outcome::Kind::Done);
  EXPECT_EQ(engine.notices.messages.back(), std::string(texts::kRepairDone) + "\n" +
                                                texts::PiecesRebuilt(texts::NameList(rebuilt)));
  EXPECT_EQ(engine.Verify(medium / "film.avi.dp0").kind, Outcome::Kind::Done);
  EXPECT_EQ(engine.notices.messages.back(), texts::kSetWhole);
  EXPECT_TRUE(engine.AllClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Media, RecoveryOnMedium,
    ::testing::Values(RecoveryMediumCase{FuseMedium::Kind::ExFat, 40000, "4", false},
                      RecoveryMediumCase{FuseMedium::Kind::Fat32, 40000, "4", false},
                      RecoveryMediumCase{FuseMedium::Kind::ExFat, 3 << 20, "1024", false},
                      RecoveryMediumCase{FuseMedium::Kind::Fat32, 3 << 20, "1024", false},
                      // Cells are at most a megabyte wide: four stripes to rebuild at once.
                      RecoveryMediumCase{FuseMedium::Kind::Fat32, 12 << 20, "4096", true}),
    [](const auto& info) {
      return std::string(info.param.kind == FuseMedium::Kind::ExFat ? "ExFat" : "Fat32") +
             (info.param.length > (1 << 20) ? "LargePieces" : "SmallPieces") +
             (info.param.damaged ? "Damaged" : "");
    });

// Nothing of 4 GiB fits on FAT: told before a byte is copied, with the size that fits.
// The sources are sparse and cost no room.
TEST(Fat32, FilesOfFourGibibytesAreRefusedBeforeTheCopy) {
  FuseMedium fat(FuseMedium::Kind::Fat32);
  MEDIUM_OR_SKIP(fat);
  TestDir dir;
  constexpr off_t kFourGiB = off_t{1} << 32;
  ASSERT_EQ(::truncate(dir.MakeFile("big", 0).c_str(), kFourGiB), 0);
  for (const char* piece : {"x.dp0", "x.dp1"})
    ASSERT_EQ(::truncate(dir.MakeFile(piece, 0).c_str(), kFourGiB / 2), 0);
  dir.MakeFile("x.dp2", 0);  // 4 GiB in pieces of 2 GiB: an empty last piece
  const auto before = FolderSnapshot::Of(fat.Path());

  EngineRunner split;
  EXPECT_EQ(split.Split(dir / "big", "4194304", fat.Path()).kind, Outcome::Kind::Refused);
  EXPECT_EQ(split.notices.messages,
            std::vector<std::string>{texts::PieceTooLargeForFat(fat.Path())});
  EngineRunner join;
  EXPECT_EQ(join.Join(dir / "x.dp0", fat / "x").kind, Outcome::Kind::Refused);
  EXPECT_EQ(join.notices.messages, std::vector<std::string>{texts::OutputTooLargeForFat("x")});
  EXPECT_EQ(FolderSnapshot::Of(fat.Path()), before);
}

// An ISO image through FUSE answers ENOSYS to a create: its sets are read as on any
// read-only medium, and writing there is refused in words.
TEST(Iso, SetsAreReadAndWritingIsRefusedInWords) {
  TestDir content;
  const std::string source = TestDir::Read(content.MakeFile("film.avi", 10000, 5));
  {
    EngineRunner engine;
    ASSERT_EQ(engine.Split(content / "film.avi", "3", "", true).kind, Outcome::Kind::Done);
  }
  FuseMedium iso(FuseMedium::Kind::Iso, content.Path());
  MEDIUM_OR_SKIP(iso);
  TestDir dir;

  EngineRunner verify;
  EXPECT_EQ(verify.Verify(iso / "film.avi.dp0").kind, Outcome::Kind::Done);
  EngineRunner join;
  EXPECT_EQ(join.Join(iso / "film.avi.dp0", dir / "out").kind, Outcome::Kind::Done);
  EXPECT_EQ(join.notices.messages, std::vector<std::string>{texts::kJoinVerified});
  EXPECT_TRUE(TestDir::HoldsBytes(dir / "out", source));

  const std::vector<std::string> notWritable = {texts::FolderNotWritable(iso.Path())};
  EngineRunner split;
  EXPECT_EQ(split.Split(iso / "film.avi", "2").kind, Outcome::Kind::Refused);
  EXPECT_EQ(split.notices.messages, notWritable);
  EngineRunner joinThere;
  EXPECT_EQ(joinThere.Join(iso / "film.avi.dp0", iso / "again").kind, Outcome::Kind::Refused);
  EXPECT_EQ(joinThere.notices.messages, notWritable);
}

}  // namespace
}  // namespace tesmarin
