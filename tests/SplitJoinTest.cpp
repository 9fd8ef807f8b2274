// Split and join through the engine, on real files: the piece layout, every check with its
// message, and the all-or-nothing behaviour around files that already exist.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineRunner.h"
#include "NamedRow.h"
#include "TestDir.h"
#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"

namespace tesmarin {
namespace {

using testing::EngineRunner;
using testing::RecordingNotices;
using testing::TestDir;
namespace fs = std::filesystem;

// The calls the tests make themselves, on every system alike.
void SetMode(const std::string& path, unsigned mode) {
  fs::permissions(path, static_cast<fs::perms>(mode));
}
bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}
std::uint64_t FreeBeside(const TestDir& dir) {
  return fs::space(dir.Path()).available;
}

class SplitJoin : public ::testing::Test {
 protected:
  TestDir dir;
  EngineRunner engine;
  RecordingNotices& notices = engine.notices;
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
  // One worker, and several that copy pieces side by side.
  for (const int workers : {1, 3}) {
    engine.options.threads = workers;
    notices.messages.clear();
    engine.Split(source, c.sizeText);
    ASSERT_EQ(notices.messages, std::vector<std::string>{texts::kSplitDone});

    const std::string whole = TestDir::Read(source);
    std::uint64_t offset = 0;
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      EXPECT_TRUE(TestDir::HoldsBytes(source + ".dp" + std::to_string(k),
                                      whole.substr(offset, c.pieces[k])));
      offset += c.pieces[k];
    }
    EXPECT_FALSE(Exists(source + ".dp" + std::to_string(c.pieces.size())))
        << "one piece too many";

    const std::string output = dir / "joined";
    engine.Join(source + ".dp0", output);
    EXPECT_EQ(notices.messages.back(), texts::kJoinDone);
    EXPECT_TRUE(TestDir::HoldsBytes(output, whole));
    EXPECT_TRUE(engine.AllClosed());
  }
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
        LayoutCase{3000, "2", {2048, 952}}, LayoutCase{5000, "2", {2048, 2048, 904}}));

// ---------------------------------------------------------------------------------------
// The split's checks: each refusal tells the user why and changes nothing.

struct SplitRefusal {
  const char* name;
  const char* sourceName;  // in the test directory; "" for the empty path
  const char* sizeText;
  const char* message;   // the message box, or "" for none
  const char* errorBox;  // the error box, or "" for none
};

TESMARIN_ROW_PRINTS_ITS_NAME(SplitRefusal);

class SplitRefused : public SplitJoin, public ::testing::WithParamInterface<SplitRefusal> {};

TEST_P(SplitRefused, TellsWhyAndChangesNothing) {
  const SplitRefusal& c = GetParam();
  dir.MakeFile("film.avi", 3000);
  ASSERT_TRUE(fs::create_directory((dir / "folder")));
  const auto before = dir.Snapshot();

  const std::string source = *c.sourceName ? dir / c.sourceName : "";
  EXPECT_EQ(engine.Split(source, c.sizeText).errorText, c.errorBox);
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
                      // The file check comes first; the size texts have a table of their
                      // own (SizeTexts, tests/BadInputTest.cpp).
                      SplitRefusal{"MissingAndNoSize", "nothing.avi", "", texts::kFileNotFound,
                                   ""}),
    testing::RowName());

TEST_F(SplitJoin, FreeSpaceIsComparedInSixtyFourBits) {
  const std::uint64_t free = FreeBeside(dir);
  // A sparse source one gibibyte larger than the free space: in 32 bits both wrap and
  // the comparison would say anything.
  const std::string source = dir / "big";
  std::error_code error;
  fs::resize_file(dir.MakeFile("big", 0), free + (1u << 30), error);
  // Windows reserves the whole length of a file that is not marked sparse.
  if (error) GTEST_SKIP() << "no file larger than the free space here: " << error.message();
  const auto before = dir.Snapshot();

  engine.Split(source, "1048576");
  EXPECT_EQ(notices.messages, std::vector<std::string>{texts::kDiskTooSmall});
  EXPECT_EQ(dir.Snapshot(), before);
}

TEST_F(SplitJoin, ReadOnlySourceIsAskedAboutAndNeverChanged) {
  const std::string source = dir.MakeFile("film.avi", 3000);
  SetMode(source, 0444);
  const auto before = dir.Snapshot();

  notices.answer = false;
  engine.Split(source, "1");
  EXPECT_EQ(notices.questions, std::vector<std::string>{texts::kReadOnlyQuestion});
  EXPECT_TRUE(notices.messages.empty()) << "No ends the split silently";
  EXPECT_EQ(dir.Snapshot(), before);

  notices.answer = true;
  engine.Split(source, "1");
  EXPECT_EQ(notices.messages, std::vector<std::string>{texts::kSplitDone});
  EXPECT_EQ(fs::status(source).permissions(), static_cast<fs::perms>(0444))
      << "the source keeps its mode";
  EXPECT_EQ(TestDir::SizeOf(source + ".dp2"), 3000u - 2048u);
}

#ifndef _WIN32
// A new file gets the mode a plain create gives; a file that replaces an old one keeps the
// old one's mode, and, as root, its owner and group: what rewriting it in place would keep.
TEST_F(SplitJoin, NewFilesGetThePlainModeAndReplacementsKeepTheOldOnes) {
  const std::string source = dir.MakeFile("film.avi", 3000);
  dir.MakeFile("film.avi.dp0", 10);
  SetMode((source + ".dp0"), 0600);
  const std::string output = dir.MakeFile("out.avi", 10);
  SetMode(output, 0640);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((source + ".dp0").c_str(), 1234, 5678), 0);
    ASSERT_EQ(chown(output.c_str(), 4321, 8765), 0);
  }

  for (const mode_t mask : {022, 027}) {
    // Pieces 1 and 2 are new each time; piece 0 replaces the old one.
    unlink((source + ".dp1").c_str());
    unlink((source + ".dp2").c_str());
    const mode_t old = umask(mask);
    ASSERT_EQ(engine.Split(source, "1").kind, Outcome::Kind::Done);
    ASSERT_EQ(engine.Join(source + ".dp0", output).kind, Outcome::Kind::Done);
    umask(old);
    struct Expected {
      std::string path;
      mode_t mode;
      uid_t owner;
      gid_t group;
    };
    const Expected expected[] = {
        {source + ".dp0", 0600, 1234, 5678},
        {source + ".dp1", mask == 022 ? 0644u : 0640u, 0, 0},
        {output, 0640, 4321, 8765},
    };
    for (const Expected& e : expected) {
      struct stat st {};
      ASSERT_EQ(stat(e.path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, e.mode) << e.path << ", umask " << mask;
      if (root && e.owner != 0) {
        EXPECT_EQ(st.st_uid, e.owner) << e.path;
        EXPECT_EQ(st.st_gid, e.group) << e.path;
      }
    }
  }
}
#endif

TEST_F(SplitJoin, ResplitRemovesEveryOldPieceOfTheName) {
  const std::string source = dir.MakeFile("film.avi", 3000);
  for (int k : {0, 1, 2, 3, 4, 7, 12}) dir.MakeFile("film.avi.dp" + std::to_string(k), 100, 9);
  dir.MakeFile("film.avi.dp05", 100, 9);   // no piece: a leading zero
  dir.MakeFile("film.avi.dpx", 100, 9);    // no piece either
  dir.MakeFile("film.avi.dp.sha256", 10);  // describes the old set, not the new one
  dir.MakeFile("film.avix.dp3", 100, 9);   // another set

  ASSERT_EQ(engine.Split(source, "2").kind, Outcome::Kind::Done);
  ASSERT_EQ(notices.messages, std::vector<std::string>{texts::kSplitDone});
  EXPECT_EQ(TestDir::SizeOf(source + ".dp0"), 2048u);
  EXPECT_EQ(TestDir::SizeOf(source + ".dp1"), 952u);
  // Beyond the run and beyond any gap: a stale piece would make the new set join wrong.
  for (int k : {2, 3, 4, 7, 12})
    EXPECT_FALSE(Exists((source + ".dp" + std::to_string(k)))) << k;
  EXPECT_FALSE(Exists((source + ".dp.sha256")));
  for (const char* kept : {"film.avi.dp05", "film.avi.dpx", "film.avix.dp3"})
    EXPECT_TRUE(Exists((dir / kept))) << kept;
  ASSERT_EQ(engine.Join(source + ".dp0", dir / "out.avi").kind, Outcome::Kind::Done);
  EXPECT_TRUE(TestDir::SameBytes(dir / "out.avi", source));
}

// A piece name that cannot be created over fails the split with the error box, and the
// split leaves everything as it was, the pieces it had already written included.
TEST_F(SplitJoin, SplitRefusesToReplaceWhatCannotBeReplaced) {
  const std::string source = dir.MakeFile("film.avi", 5000);
  dir.MakeFile("film.avi.dp1", 10, 3);
  SetMode((source + ".dp1"), 0444);
  ASSERT_TRUE(fs::create_directory((source + ".dp2")));
  auto before = dir.Snapshot();
  EXPECT_EQ(engine.Split(source, "1").errorText, "File access denied.");
  EXPECT_EQ(dir.Snapshot(), before);

  SetMode((source + ".dp1"), 0644);
  before = dir.Snapshot();
  EXPECT_EQ(engine.Split(source, "1").errorText, "File access denied.");
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_TRUE(engine.AllClosed());
}

TEST_F(SplitJoin, SplitsASourceWithoutExtensionAndJoinsItIntoTheExactOutputName) {
  const std::string source = dir.MakeFile("readme", 1500);
  engine.Split(source, "1");
  engine.Join(source + ".dp1", dir / "restored");  // any piece names the set
  EXPECT_TRUE(TestDir::SameBytes(dir / "restored", source));
  EXPECT_FALSE(Exists((dir / "restored.dp0")));
}

// ---------------------------------------------------------------------------------------
// The join's checks.

struct JoinRefusal {
  const char* name;
  std::vector<int> pieces;  // which pieces of film.avi exist
  const char* chosen;
  const char* output;  // in the test directory; "" for none
  std::string message;
  const char* errorBox;
};

TESMARIN_ROW_PRINTS_ITS_NAME(JoinRefusal);

class JoinRefused : public SplitJoin, public ::testing::WithParamInterface<JoinRefusal> {};

TEST_P(JoinRefused, TellsWhyAndChangesNothing) {
  const JoinRefusal& c = GetParam();
  for (int k : c.pieces) dir.MakeFile("film.avi.dp" + std::to_string(k), 700, k);
  ASSERT_TRUE(fs::create_directory((dir / "folder")));
  dir.MakeFile("locked.avi", 5);
  SetMode((dir / "locked.avi"), 0444);
  const auto before = dir.Snapshot();

  const std::string output = *c.output ? dir / c.output : "";
  EXPECT_EQ(engine.Join(dir / c.chosen, output).errorText, c.errorBox);
  // "@" in a message stands for the test directory.
  std::string message = c.message;
  if (const auto at = message.find('@'); at != std::string::npos)
    message.replace(at, 1, dir.Path());
  if (!message.empty())
    EXPECT_EQ(notices.messages, std::vector<std::string>{message});
  else
    EXPECT_TRUE(notices.messages.empty());
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_TRUE(engine.AllClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRefused,
    ::testing::Values(
        JoinRefusal{"ChosenMissing", {0, 1}, "film.avi.dp5", "out.avi", texts::kFileNotFound, ""},
        JoinRefusal{"ChosenIsFolder", {0, 1}, "folder", "out.avi", texts::kFileNotFound, ""},
        JoinRefusal{"NoOutput", {0, 1}, "film.avi.dp0", "", texts::kNameOutput, ""},
        // An incomplete set would join into a file that is not the source: the missing
        // piece is named.
        JoinRefusal{"NoHeaderPiece",
                    {1, 2},
                    "film.avi.dp1",
                    "out.avi",
                    texts::PieceMissing("film.avi.dp0"),
                    ""},
        JoinRefusal{
            "Gap", {0, 1, 3}, "film.avi.dp0", "out.avi", texts::PieceMissing("film.avi.dp2"), ""},
        JoinRefusal{"FarGap",
                    {0, 1, 2, 40},
                    "film.avi.dp2",
                    "out.avi",
                    texts::PieceMissing("film.avi.dp3"),
                    ""},
        // The output must not be the set itself.
        JoinRefusal{"OutputIsAPiece",
                    {0, 1},
                    "film.avi.dp0",
                    "film.avi.dp1",
                    texts::OutputInTheSet("film.avi.dp1"),
                    ""},
        JoinRefusal{"OutputIsAFolder",
                    {0, 1},
                    "film.avi.dp0",
                    "folder",
                    texts::OutputIsFolder("@/folder"),
                    ""},
        // What creating over the output would refuse.
        JoinRefusal{
            "OutputReadOnly", {0, 1}, "film.avi.dp0", "locked.avi", "", "File access denied."},
        JoinRefusal{"OutputFolderMissing",
                    {0, 1},
                    "film.avi.dp0",
                    "no/such/out.avi",
                    texts::FolderMissing("@/no/such"),
                    ""}),
    testing::RowName());

TEST_F(SplitJoin, JoinReadsReadOnlyPiecesAndReplacesTheOutputWhole) {
  const std::string source = dir.MakeFile("film.avi", 5000);
  engine.Split(source, "2");
  for (int k = 0; k < 3; ++k)
    SetMode((source + ".dp" + std::to_string(k)), 0444);
  const std::string output = dir.MakeFile("out.avi", 123456, 7);  // longer than the result
  SetMode(output, 0600);

  engine.Join(source + ".dp0", output);
  EXPECT_EQ(notices.messages.back(), texts::kJoinDone);
  EXPECT_TRUE(TestDir::SameBytes(output, source));
}

// Symbolic links: on Windows only an administrator or a developer-mode user may make them.
#ifndef _WIN32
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

TEST_F(SplitJoin, JoinThroughADanglingLinkCreatesTheFileItNames) {
  const std::string source = dir.MakeFile("film.avi", 3000);
  engine.Split(source, "1");
  ASSERT_TRUE(fs::create_directory((dir / "out")));
  ASSERT_EQ(symlink("out/target.avi", (dir / "link.avi").c_str()), 0);
  ASSERT_EQ(symlink("link.avi", (dir / "link2.avi").c_str()), 0);

  EXPECT_EQ(engine.Join(source + ".dp0", dir / "link2.avi").kind, Outcome::Kind::Done);
  EXPECT_TRUE(TestDir::SameBytes(dir / "out/target.avi", source));
  struct stat st {};
  ASSERT_EQ(lstat((dir / "link.avi").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the links stay links";
}

// A source that is a link to one of its own pieces would be replaced or removed by the
// split itself, and its bytes lost: refused before anything is written.
TEST_F(SplitJoin, SourceThatIsOneOfItsOwnPiecesIsRefused) {
  struct Case {
    const char* name;
    const char* linkedTo;  // what film.avi is a link to
  };
  for (const Case& c : {Case{"first piece", "film.avi.dp0"}, Case{"stale piece", "film.avi.dp9"},
                        Case{"checksum file", "film.avi.dp.sha256"},
                        Case{"through a folder link", "here/film.avi.dp1"}}) {
    SCOPED_TRACE(c.name);
    TestDir d;
    ASSERT_EQ(symlink(".", (d / "here").c_str()), 0);
    d.MakeFile(PathRules::FileName(c.linkedTo), 5000, 3);
    ASSERT_EQ(symlink(c.linkedTo, (d / "film.avi").c_str()), 0);
    const auto before = d.Snapshot();
    EngineRunner run;
    EXPECT_EQ(run.Split(d / "film.avi", "1").kind, Outcome::Kind::Refused);
    EXPECT_EQ(run.notices.messages, std::vector<std::string>{texts::kSourceIsPiece});
    EXPECT_EQ(d.Snapshot(), before);
  }
}

#endif

// ---------------------------------------------------------------------------------------
// Beyond 2 and 4 GiB: lengths, piece offsets and the copy all need 64 bits. A sparse
// source with markers at the places where 32-bit arithmetic would go wrong. A suite of its
// own: it copies gigabytes, and CTest labels it slow.

class BeyondFourGibibytes : public SplitJoin {};

TEST_F(BeyondFourGibibytes, SplitsAndJoins) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kSize = 4 * kGiB + 4099;
  constexpr std::uint64_t kPiece = 1048577 * std::uint64_t{1024};  // 1 GiB + 1 KiB
  if (FreeBeside(dir) < 3 * kSize)
    GTEST_SKIP() << "needs " << 3 * kSize / kGiB << " GiB free beside the test directory";

  const std::string source = dir.MakeFile("big.bin", 0);
  fs::resize_file(source, kSize);
  const std::vector<std::uint64_t> marks = {
      0, kPiece - 1, kPiece, 2 * kGiB - 1, 2 * kGiB, 3 * kPiece, 4 * kGiB - 1, 4 * kGiB, kSize - 1};
  std::fstream f(source, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    f.seekp(static_cast<std::streamoff>(marks[i]));
    f.put(static_cast<char>('A' + i));
  }
  ASSERT_TRUE(f.flush());
  f.close();

  engine.Split(source, "1048577");
  ASSERT_EQ(notices.messages, std::vector<std::string>{texts::kSplitDone});
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(TestDir::SizeOf(source + ".dp" + std::to_string(k)), kPiece);
  EXPECT_EQ(TestDir::SizeOf(source + ".dp4"), kSize - 4 * kPiece);
  const std::string output = dir / "joined.bin";
  engine.Join(source + ".dp0", output);
  ASSERT_EQ(TestDir::SizeOf(output), kSize);
  std::ifstream g(output, std::ios::binary);
  ASSERT_TRUE(g);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    g.seekg(static_cast<std::streamoff>(marks[i]));
    EXPECT_EQ(g.get(), static_cast<int>('A' + i)) << "at " << marks[i];
  }
  g.seekg(static_cast<std::streamoff>(3 * kGiB));
  EXPECT_EQ(g.get(), 0) << "a hole stays zero";
}

}  // namespace
}  // namespace tesmarin
