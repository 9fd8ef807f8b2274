// Split and join through the engine, on real files: the piece layout, every check with its
// message, and the all-or-nothing behaviour around files that already exist.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ConvertError.h"
#include "Engine.h"
#include "IoError.h"
#include "RecordingNotices.h"
#include "TestDir.h"
#include "Texts.h"

namespace tesmarin {
namespace {

using testing::RecordingNotices;
using testing::TestDir;

class SplitJoin : public ::testing::Test {
 protected:
  // The error box text of whatever the call throws, or "" when it throws nothing.
  template <typename Call>
  static std::string ErrorBoxOf(Call call) {
    try {
      call();
    } catch (const EngineError& e) {
      return e.BoxText();
    }
    return "";
  }

  TestDir dir;
  RecordingNotices notices;
  Engine engine{notices};
};

// ---------------------------------------------------------------------------------------
// Layout: a split and a join give the pieces of the right lengths and the source back.

struct LayoutCase {
  std::uint64_t sourceSize;
  const char* sizeText;
  std::vector<std::uint64_t> pieces;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.sourceSize << " bytes at \"" << c.sizeText << "\"";
}

class Layout : public SplitJoin, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, SplitsIntoPiecesAndJoinsBack) {
  const LayoutCase& c = GetParam();
  // A name with Chinese characters and blanks, as users have.
  const std::string source = dir.MakeFile("影 片 film.avi", c.sourceSize);

  engine.Split(source, c.sizeText);
  ASSERT_EQ(notices.messages, std::vector<std::string>{texts::kSplitDone});

  const std::string whole = TestDir::Read(source);
  std::uint64_t offset = 0;
  for (std::size_t k = 0; k < c.pieces.size(); ++k) {
    EXPECT_TRUE(
        TestDir::HoldsBytes(source + ".dp" + std::to_string(k), whole.substr(offset, c.pieces[k])));
    offset += c.pieces[k];
  }
  EXPECT_FALSE(access((source + ".dp" + std::to_string(c.pieces.size())).c_str(), F_OK) == 0)
      << "one piece too many";

  const std::string output = dir / "joined";
  engine.Join(source + ".dp0", output);
  EXPECT_EQ(notices.messages.back(), texts::kJoinDone);
  EXPECT_TRUE(TestDir::HoldsBytes(output, whole));
  EXPECT_TRUE(engine.State().AllClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(
        LayoutCase{2560, "1", {1024, 1024, 512}}, LayoutCase{1500, "1", {1024, 476}},
        // A multiple of the piece length ends in an empty piece.
        LayoutCase{2048, "1", {1024, 1024, 0}}, LayoutCase{4096, "2", {2048, 2048, 0}},
        LayoutCase{0, "1", {0}}, LayoutCase{1, "7", {1}},
        // Numbers run on past 9 without leading zeros: .dp10, .dp11.
        LayoutCase{11 * 1024 + 5,
                   "1",
                   {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 5}},
        // The size text's other forms, once they pass the checks.
        LayoutCase{3000, " 2", {2048, 952}}, LayoutCase{3000, "+2", {2048, 952}},
        LayoutCase{5000, "$2", {2048, 2048, 904}}, LayoutCase{5000, "0x2", {2048, 2048, 904}},
        LayoutCase{5000, "002", {2048, 2048, 904}}));

// ---------------------------------------------------------------------------------------
// The split's checks: each refusal tells the user why and changes nothing.

struct SplitRefusal {
  const char* name;
  const char* sourceName;  // in the test directory; "" for the empty path
  const char* sizeText;
  const char* message;   // the message box, or "" for none
  const char* errorBox;  // the error box, or "" for none
};

void PrintTo(const SplitRefusal& c, std::ostream* os) {
  *os << c.name;
}

class SplitRefused : public SplitJoin, public ::testing::WithParamInterface<SplitRefusal> {};

TEST_P(SplitRefused, TellsWhyAndChangesNothing) {
  const SplitRefusal& c = GetParam();
  dir.MakeFile("film.avi", 3000);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  const auto before = dir.Snapshot();

  const std::string source = *c.sourceName ? dir / c.sourceName : "";
  EXPECT_EQ(ErrorBoxOf([&] { engine.Split(source, c.sizeText); }), c.errorBox);
  if (*c.message)
    EXPECT_EQ(notices.messages, std::vector<std::string>{c.message});
  else
    EXPECT_TRUE(notices.messages.empty());
  EXPECT_EQ(dir.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitRefused,
    ::testing::Values(SplitRefusal{"Missing", "nothing.avi", "1", texts::kFileNotFound, ""},
                      SplitRefusal{"EmptyPath", "", "1", texts::kFileNotFound, ""},
                      SplitRefusal{"Folder", "folder", "1", texts::kFileNotFound, ""},
                      SplitRefusal{"Wildcard", "film.*", "1", texts::kFileNotFound, ""},
                      // The file check comes first.
                      SplitRefusal{"MissingAndNoSize", "nothing.avi", "", texts::kFileNotFound, ""},
                      SplitRefusal{"NoSize", "film.avi", "", texts::kEnterSize, ""},
                      SplitRefusal{"Zero", "film.avi", "0", texts::kSizeTooSmall, ""},
                      // Zero or less, however written, is refused like "0".
                      SplitRefusal{"ZeroZero", "film.avi", "00", texts::kSizeTooSmall, ""},
                      SplitRefusal{"Negative", "film.avi", "-1", texts::kSizeTooSmall, ""},
                      SplitRefusal{"HexZero", "film.avi", "$0", texts::kSizeTooSmall, ""},
                      // No number: the error box, before anything is written.
                      SplitRefusal{"Letters", "film.avi", "abc", "",
                                   "'abc' is not a valid integer value."},
                      SplitRefusal{"TooBig", "film.avi", "2147483648", "",
                                   "'2147483648' is not a valid integer value."},
                      SplitRefusal{"TrailingBlank", "film.avi", "12 ", "",
                                   "'12 ' is not a valid integer value."}),
    [](const auto& info) { return info.param.name; });

TEST_F(SplitJoin, FreeSpaceIsComparedInSixtyFourBits) {
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir.Path().c_str(), &fs), 0);
  const std::uint64_t free = std::uint64_t{fs.f_bavail} * fs.f_frsize;
  // A sparse source one gibibyte larger than the free space: in 32 bits both wrap and
  // the comparison would say anything.
  const std::string source = dir / "big";
  ASSERT_EQ(truncate(dir.MakeFile("big", 0).c_str(), static_cast<off_t>(free + (1u << 30))), 0);
  const auto before = dir.Snapshot();

  engine.Split(source, "1048576");
  EXPECT_EQ(notices.messages, std::vector<std::string>{texts::kDiskTooSmall});
  EXPECT_EQ(dir.Snapshot(), before);
}

TEST_F(SplitJoin, ReadOnlySourceIsAskedAboutAndNeverChanged) {
  const std::string source = dir.MakeFile("film.avi", 3000);
  ASSERT_EQ(chmod(source.c_str(), 0444), 0);
  const auto before = dir.Snapshot();

  notices.answer = false;
  engine.Split(source, "1");
  EXPECT_EQ(notices.questions, std::vector<std::string>{texts::kReadOnlyQuestion});
  EXPECT_TRUE(notices.messages.empty()) << "No ends the split silently";
  EXPECT_EQ(dir.Snapshot(), before);

  notices.answer = true;
  engine.Split(source, "1");
  EXPECT_EQ(notices.messages, std::vector<std::string>{texts::kSplitDone});
  struct stat st {};
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "the source keeps its mode";
  EXPECT_EQ(TestDir::SizeOf(source + ".dp2"), 3000u - 2048u);
}

TEST_F(SplitJoin, NewPiecesGetThePlainCreateMode) {
  const std::string source = dir.MakeFile("film.avi", 3000);
  // An old piece with a narrower mode is replaced by a new file, not rewritten in place.
  dir.MakeFile("film.avi.dp0", 10);
  ASSERT_EQ(chmod((source + ".dp0").c_str(), 0600), 0);

  for (const mode_t mask : {022, 027}) {
    const mode_t old = umask(mask);
    engine.Split(source, "1");
    umask(old);
    for (int k = 0; k < 3; ++k) {
      struct stat st {};
      ASSERT_EQ(stat((source + ".dp" + std::to_string(k)).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "piece " << k << ", umask " << mask;
    }
  }
}

TEST_F(SplitJoin, ResplitRemovesTheOldPiecesThatWouldContinueTheRun) {
  const std::string source = dir.MakeFile("film.avi", 3000);
  for (int k : {0, 1, 2, 3, 4, 7}) dir.MakeFile("film.avi.dp" + std::to_string(k), 100, 9);

  engine.Split(source, "2");
  ASSERT_EQ(notices.messages, std::vector<std::string>{texts::kSplitDone});
  EXPECT_EQ(TestDir::SizeOf(source + ".dp0"), 2048u);
  EXPECT_EQ(TestDir::SizeOf(source + ".dp1"), 952u);
  for (int k : {2, 3, 4}) EXPECT_NE(access((source + ".dp" + std::to_string(k)).c_str(), F_OK), 0);
  // Beyond the first gap a file is no part of this run: left alone (and a join of the
  // set refuses it as incomplete until the user clears it up).
  EXPECT_EQ(TestDir::SizeOf(source + ".dp7"), 100u);
}

// A piece name that cannot be created over fails the split with the error box, and the
// split leaves everything as it was, the pieces it had already written included.
TEST_F(SplitJoin, SplitRefusesToReplaceWhatCannotBeReplaced) {
  const std::string source = dir.MakeFile("film.avi", 5000);
  dir.MakeFile("film.avi.dp1", 10, 3);
  ASSERT_EQ(chmod((source + ".dp1").c_str(), 0444), 0);
  ASSERT_EQ(mkdir((source + ".dp2").c_str(), 0755), 0);
  auto before = dir.Snapshot();
  EXPECT_EQ(ErrorBoxOf([&] { engine.Split(source, "1"); }), "File access denied.");
  EXPECT_EQ(dir.Snapshot(), before);

  ASSERT_EQ(chmod((source + ".dp1").c_str(), 0644), 0);
  before = dir.Snapshot();
  EXPECT_EQ(ErrorBoxOf([&] { engine.Split(source, "1"); }), "File access denied.");
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_TRUE(engine.State().AllClosed());
}

TEST_F(SplitJoin, SplitsASourceWithoutExtensionAndJoinsItIntoTheExactOutputName) {
  const std::string source = dir.MakeFile("readme", 1500);
  engine.Split(source, "1");
  engine.Join(source + ".dp1", dir / "restored");  // any piece names the set
  EXPECT_TRUE(TestDir::SameBytes(dir / "restored", source));
  EXPECT_NE(access((dir / "restored.dp0").c_str(), F_OK), 0);
}

// ---------------------------------------------------------------------------------------
// The join's checks.

struct JoinRefusal {
  const char* name;
  std::vector<int> pieces;  // which pieces of film.avi exist
  const char* chosen;
  const char* output;  // in the test directory; "" for none
  const char* message;
  const char* errorBox;
};

void PrintTo(const JoinRefusal& c, std::ostream* os) {
  *os << c.name;
}

class JoinRefused : public SplitJoin, public ::testing::WithParamInterface<JoinRefusal> {};

TEST_P(JoinRefused, TellsWhyAndChangesNothing) {
  const JoinRefusal& c = GetParam();
  for (int k : c.pieces) dir.MakeFile("film.avi.dp" + std::to_string(k), 700, k);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  dir.MakeFile("locked.avi", 5);
  ASSERT_EQ(chmod((dir / "locked.avi").c_str(), 0444), 0);
  const auto before = dir.Snapshot();

  const std::string output = *c.output ? dir / c.output : "";
  EXPECT_EQ(ErrorBoxOf([&] { engine.Join(dir / c.chosen, output); }), c.errorBox);
  if (*c.message)
    EXPECT_EQ(notices.messages, std::vector<std::string>{c.message});
  else
    EXPECT_TRUE(notices.messages.empty());
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_TRUE(engine.State().AllClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRefused,
    ::testing::Values(
        JoinRefusal{"ChosenMissing", {0, 1}, "film.avi.dp5", "out.avi", texts::kFileNotFound, ""},
        JoinRefusal{"ChosenIsFolder", {0, 1}, "folder", "out.avi", texts::kFileNotFound, ""},
        JoinRefusal{"NoOutput", {0, 1}, "film.avi.dp0", "", texts::kNameOutput, ""},
        // An incomplete set would join into a file that is not the source.
        JoinRefusal{"NoHeaderPiece", {1, 2}, "film.avi.dp1", "out.avi", texts::kFileNotFound, ""},
        JoinRefusal{"Gap", {0, 1, 3}, "film.avi.dp0", "out.avi", texts::kFileNotFound, ""},
        JoinRefusal{"FarGap", {0, 1, 2, 40}, "film.avi.dp2", "out.avi", texts::kFileNotFound, ""},
        // The output must not be the set itself.
        JoinRefusal{
            "OutputIsAPiece", {0, 1}, "film.avi.dp0", "film.avi.dp1", texts::kNameOutput, ""},
        // What creating over the output would refuse.
        JoinRefusal{"OutputIsAFolder", {0, 1}, "film.avi.dp0", "folder", "", "File access denied."},
        JoinRefusal{
            "OutputReadOnly", {0, 1}, "film.avi.dp0", "locked.avi", "", "File access denied."},
        JoinRefusal{"OutputFolderMissing",
                    {0, 1},
                    "film.avi.dp0",
                    "no/such/out.avi",
                    "",
                    "Invalid filename."}),
    [](const auto& info) { return info.param.name; });

TEST_F(SplitJoin, JoinReadsReadOnlyPiecesAndReplacesTheOutputWhole) {
  const std::string source = dir.MakeFile("film.avi", 5000);
  engine.Split(source, "2");
  for (int k = 0; k < 3; ++k)
    ASSERT_EQ(chmod((source + ".dp" + std::to_string(k)).c_str(), 0444), 0);
  const std::string output = dir.MakeFile("out.avi", 123456, 7);  // longer than the result
  ASSERT_EQ(chmod(output.c_str(), 0600), 0);

  const mode_t old = umask(022);
  engine.Join(source + ".dp0", output);
  umask(old);
  EXPECT_EQ(notices.messages.back(), texts::kJoinDone);
  EXPECT_TRUE(TestDir::SameBytes(output, source));
  struct stat st {};
  ASSERT_EQ(stat(output.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SplitJoin, JoinWritesThroughALinkToAnExistingOutput) {
  const std::string source = dir.MakeFile("film.avi", 3000);
  engine.Split(source, "1");
  const std::string target = dir.MakeFile("target.avi", 10);
  ASSERT_EQ(symlink("target.avi", (dir / "link.avi").c_str()), 0);

  engine.Join(source + ".dp0", dir / "link.avi");
  EXPECT_TRUE(TestDir::SameBytes(target, source));
  struct stat st {};
  ASSERT_EQ(lstat((dir / "link.avi").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// ---------------------------------------------------------------------------------------
// Beyond 2 and 4 GiB: lengths, piece offsets and the copy all need 64 bits. A sparse
// source with markers at the places where 32-bit arithmetic would go wrong.

TEST_F(SplitJoin, SplitsAndJoinsBeyondFourGibibytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kSize = 4 * kGiB + 4099;
  constexpr std::uint64_t kPiece = 1048577 * std::uint64_t{1024};  // 1 GiB + 1 KiB
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir.Path().c_str(), &fs), 0);
  if (std::uint64_t{fs.f_bavail} * fs.f_frsize < 3 * kSize)
    GTEST_SKIP() << "needs " << 3 * kSize / kGiB << " GiB free beside the test directory";

  const std::string source = dir.MakeFile("big.bin", 0);
  ASSERT_EQ(truncate(source.c_str(), static_cast<off_t>(kSize)), 0);
  const std::vector<std::uint64_t> marks = {
      0, kPiece - 1, kPiece, 2 * kGiB - 1, 2 * kGiB, 3 * kPiece, 4 * kGiB - 1, 4 * kGiB, kSize - 1};
  FILE* f = fopen(source.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    fseeko(f, static_cast<off_t>(marks[i]), SEEK_SET);
    fputc(static_cast<int>('A' + i), f);
  }
  fclose(f);

  engine.Split(source, "1048577");
  ASSERT_EQ(notices.messages, std::vector<std::string>{texts::kSplitDone});
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(TestDir::SizeOf(source + ".dp" + std::to_string(k)), kPiece);
  EXPECT_EQ(TestDir::SizeOf(source + ".dp4"), kSize - 4 * kPiece);
  const std::string output = dir / "joined.bin";
  engine.Join(source + ".dp0", output);
  ASSERT_EQ(TestDir::SizeOf(output), kSize);
  FILE* g = fopen(output.c_str(), "rb");
  ASSERT_NE(g, nullptr);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    fseeko(g, static_cast<off_t>(marks[i]), SEEK_SET);
    EXPECT_EQ(fgetc(g), static_cast<int>('A' + i)) << "at " << marks[i];
  }
  fseeko(g, static_cast<off_t>(3 * kGiB), SEEK_SET);
  EXPECT_EQ(fgetc(g), 0) << "a hole stays zero";
  fclose(g);
}

}  // namespace
}  // namespace tesmarin
