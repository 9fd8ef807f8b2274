// Reading back what a run wrote from its medium, not from memory: on media that lie about
// what they hold (a stick that claims more than it has, a failing one), a split or a join
// with the read-back fails, naming the first file that differs and where, and leaves
// what it wrote; where the medium holds what it was given, the read-back says so; where
// the files live in memory, it says that nothing could be read back.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "EngineRunner.h"
#include "LyingMedium.h"
#include "NamedRow.h"
#include "TestDir.h"
#include "Units.h"
#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::EngineRunner;
using testing::LyingMedium;
using testing::TestDir;

// Where the pieces go.
enum class Place {
  FakeCapacity,      // a stick of 16 MB that claims 64 MB, with ext4 on it
  WrappingCapacity,  // files past 1 MiB read as those 1 MiB earlier
  FlakyReads,        // every 64th block read has a byte changed
  Memory,            // a tmpfs
};

struct ReadBackCase {
  const char* name;
  Place place;
  std::uint64_t length;  // of the source
  const char* sizeText;
  int recovery;
  // The first file that reads back otherwise, and where; or nullptr: all are as written.
  const char* firstBad;
  std::uint64_t at;
  int differ;  // files that read back otherwise
};

// A source whose bytes never repeat at a distance a medium could fold them over (the
// tests' usual pattern repeats every 2 MiB).
void MakeSource(const TestDir& dir, std::uint64_t length) {
  std::mt19937_64 random(length);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  dir.WriteText("film.avi", bytes);
}

TESMARIN_ROW_PRINTS_ITS_NAME(ReadBackCase);

// The place's folder, mounted for as long as the returned object lives.
struct Folder {
  std::unique_ptr<LyingMedium> medium;
  std::unique_ptr<TestDir> dir;
  std::string path;
  std::string skip;  // why the place cannot be had here
};

Folder FolderFor(Place place) {
  Folder folder;
  switch (place) {
    case Place::FakeCapacity:
      folder.medium = std::make_unique<LyingMedium>(LyingMedium::Kind::FakeCapacity, 16 << 20);
      break;
    case Place::WrappingCapacity:
      folder.medium = std::make_unique<LyingMedium>(LyingMedium::Kind::WrappingCapacity, 1 << 20);
      break;
    case Place::FlakyReads:
      folder.medium = std::make_unique<LyingMedium>(LyingMedium::Kind::FlakyReads, 64);
      break;
    case Place::Memory:
      if (::access("/dev/shm", W_OK) != 0) {
        folder.skip = "no tmpfs at /dev/shm";
        return folder;
      }
      folder.dir = std::make_unique<TestDir>("/dev/shm");
      break;
  }
  if (folder.medium) {
    if (!folder.medium->Mounted()) folder.skip = "cannot mount the medium here: " + folder.medium->Why();
    folder.path = folder.medium->Path();
  } else if (folder.dir) {
    folder.path = folder.dir->Path();
  }
  return folder;
}

class SplitReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(SplitReadBack, FindsWhatTheMediumDoesNotGiveBack) {
  const ReadBackCase& c = GetParam();
  const Folder folder = FolderFor(c.place);
  if (!folder.skip.empty()) GTEST_SKIP() << folder.skip;
  TestDir dir;
  MakeSource(dir, c.length);
  EngineRunner engine;
  // One piece after the other, as onto a stick: where each lands on the medium follows.
  engine.options.threads = 1;
  SplitRequest request{dir / "film.avi", c.sizeText, folder.path};
  request.recovery = c.recovery;
  request.checksum = true;
  request.verifyWritten = true;
  const Outcome outcome = engine.Split(request);

  std::string said;
  if (c.firstBad) {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Refused);
    said = texts::ReadBackDiffers(c.firstBad, c.at);
    if (c.differ > 1) said += "\n" + texts::ReadBackAlsoDiffer(c.differ);
    if (c.recovery >= c.differ) said += "\n" + texts::CanRepair("film.avi.dp0");
  } else {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Done);
    said = std::string(texts::kSplitDone) + "\n" +
           (c.place == Place::Memory ? texts::ReadBackInMemory(folder.path)
                                     : std::string(texts::kReadBackDone));
  }
  EXPECT_EQ(engine.notices.messages, std::vector<std::string>{said});
  // The set stays as written, whatever its medium gives back: every piece is in place,
  // and, with recovery pieces, a repair has what it needs.
  const std::uint64_t pieceLength = std::stoull(c.sizeText) * 1024;
  for (std::uint64_t k = 0; k <= c.length / pieceLength; ++k)
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/film.avi.dp" + std::to_string(k))) << k;
  EXPECT_TRUE(std::filesystem::exists(folder.path + "/film.avi.dp.sha256"));
  for (int q = 0; q < c.recovery; ++q)
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/film.avi.dpr" + std::to_string(q))) << q;
  // The progress ends full, as every stage of it was counted.
  ASSERT_FALSE(engine.notices.progressEvents.empty());
  EXPECT_EQ(engine.notices.progressEvents.back().done, engine.notices.progressEvents.back().total);
}

INSTANTIATE_TEST_SUITE_P(
    Media, SplitReadBack,
    ::testing::Values(
        // 12 MB fits the 16 MB the stick holds, with its file system's first blocks.
        ReadBackCase{"WithinTheRealCapacity", Place::FakeCapacity, 12 << 20, "4096", 0, nullptr, 0, 0},
        // Past the real capacity the stick drops what it is given: the pieces there read
        // back as zeros, the list after them as well.
        ReadBackCase{"PastTheRealCapacity", Place::FakeCapacity, 30 << 20, "4096", 0,
                     "film.avi.dp3", 3 << 20, 6},
        // Its blocks are placed as they are written: piece 0 takes the first MiB, and what
        // comes after reads as piece 0 does (pieces 1 and 2, the list).
        ReadBackCase{"Wrapping", Place::WrappingCapacity, 3 << 20, "1024", 0, "film.avi.dp1", 0, 3},
        // The coder writes the pieces a stripe (256 KiB) at a time: the second stripe of
        // piece 0 already lies past the capacity, as much of the rest does.
        ReadBackCase{"WrappingWithRecovery", Place::WrappingCapacity, 1 << 20, "512", 2,
                     "film.avi.dp0", 256 << 10, 6},
        // The 64th block of 4 KiB read back is the first changed: in the first MiB.
        ReadBackCase{"FlakyReads", Place::FlakyReads, 1 << 20, "1024", 0, "film.avi.dp0", 0, 1},
        ReadBackCase{"InMemory", Place::Memory, 3 << 20, "1024", 1, nullptr, 0, 0}),
    testing::RowName());

// A join's output is read back the same way.
TEST(JoinReadBack, FindsWhatTheMediumDoesNotGiveBack) {
  const Folder folder = FolderFor(Place::WrappingCapacity);
  if (!folder.skip.empty()) GTEST_SKIP() << folder.skip;
  TestDir dir;
  dir.LaySet("film.avi", 3 << 20, 1 << 20, 3);
  EngineRunner engine;
  JoinRequest request{dir / "film.avi.dp0", folder.path + "/out.avi"};
  request.verifyWritten = true;
  EXPECT_EQ(engine.Join(request).kind, Outcome::Kind::Refused);
  EXPECT_EQ(engine.notices.messages,
            std::vector<std::string>{texts::ReadBackDiffers("out.avi", 1 << 20)});
  // The output stays as written.
  EXPECT_EQ(TestDir::SizeOf(folder.path + "/out.avi"), std::uint64_t{3} << 20);

  EngineRunner onDisk;
  request.output = dir / "out.avi";
  EXPECT_EQ(onDisk.Join(request).kind, Outcome::Kind::Done);
  EXPECT_EQ(onDisk.notices.messages, std::vector<std::string>{std::string(texts::kJoinDone) + "\n" +
                                                                 texts::kReadBackDone});
}

// verify --from-medium after a copy onto a stick: what a split without the read-back took
// for done, the check from the medium finds; what the stick holds, it reads back whole.
// Without a list or recovery pieces it has nothing to compare the bytes with.
struct FromMediumCase {
  const char* name;
  std::uint64_t length;
  bool listed;
  Outcome::Kind kind;
  std::string said;
};

TESMARIN_ROW_PRINTS_ITS_NAME(FromMediumCase);

class VerifyFromMedium : public ::testing::TestWithParam<FromMediumCase> {};

TEST_P(VerifyFromMedium, ReadsWhatTheMediumHolds) {
  const FromMediumCase& c = GetParam();
  const Folder folder = FolderFor(Place::FakeCapacity);
  if (!folder.skip.empty()) GTEST_SKIP() << folder.skip;
  TestDir dir;
  MakeSource(dir, c.length);
  EngineRunner split;
  split.options.threads = 1;
  ASSERT_EQ(split.Split(dir / "film.avi", "4096", folder.path, c.listed).kind, Outcome::Kind::Done);
  EngineRunner verify;
  EXPECT_EQ(verify.VerifyFromMedium(folder.path + "/film.avi.dp0").kind, c.kind);
  EXPECT_EQ(verify.notices.messages.back(), c.said);
}

INSTANTIATE_TEST_SUITE_P(
    Media, VerifyFromMedium,
    ::testing::Values(
        // The list, written last, lies past the capacity too, and reads back as zeros.
        FromMediumCase{"PastTheRealCapacity", 30 << 20, true, Outcome::Kind::Refused,
                       texts::ListBadLine("film.avi.dp.sha256", 1)},
        FromMediumCase{"WithinTheRealCapacity", 12 << 20, true, Outcome::Kind::Done,
                       std::string(texts::kSetVerified) + "\n" + texts::kReadBackDone},
        FromMediumCase{"NothingToCompare", 12 << 20, false, Outcome::Kind::Done,
                       std::string(texts::kSetWhole) + "\n" + texts::kReadBackNothingToCompare}),
    testing::RowName());

// A cancel or a failed read while the split reads back: what was written stays in place,
// and the user learns that the check, not the split, was cut short.
struct Interruption {
  const char* name;
  bool cancel;  // else the read fails
};

TESMARIN_ROW_PRINTS_ITS_NAME(Interruption);

class ReadBackInterrupted : public ::testing::TestWithParam<Interruption> {};

TEST_P(ReadBackInterrupted, LeavesTheSetAsWritten) {
  TestDir dir;
  dir.MakeFile("film.avi", 3 << 20, 9);
  TestDir out;
  SplitRequest request{dir / "film.avi", "1024", out.Path()};
  request.verifyWritten = true;
  // The reads of a whole run, of which the last are the read-back's.
  std::int64_t reads = 0;
  {
    EngineRunner counted;
    FaultSeam::StartCounting();
    ASSERT_EQ(counted.Split(request).kind, Outcome::Kind::Done);
    reads = FaultSeam::Calls(SysCall::Read);
    FaultSeam::Reset();
  }
  // Names and bytes: the second split puts the same bytes in place under new times.
  const auto contents = [&out] {
    std::map<std::string, std::string> files;
    for (const auto& [name, entry] : out.Snapshot()) files[name] = entry.content;
    return files;
  };
  const auto before = contents();
  EngineRunner engine;
  if (GetParam().cancel) {
    FaultSeam::OnCall(SysCall::Read, reads - 1, [&engine] { engine.RequestCancel(); });
  } else {
    FaultSeam::FailNth(SysCall::Read, reads - 1, EIO);
  }
  const Outcome outcome = engine.Split(request);
  EXPECT_EQ(outcome.kind, GetParam().cancel ? Outcome::Kind::Cancelled : Outcome::Kind::Failed);
  if (GetParam().cancel) {
    EXPECT_EQ(engine.notices.messages, std::vector<std::string>{texts::kReadBackCancelled});
  }
  EXPECT_EQ(contents(), before);
  EXPECT_TRUE(engine.AllClosed());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadBackInterrupted,
                         ::testing::Values(Interruption{"Cancelled", true},
                                           Interruption{"ReadFails", false}),
                         testing::RowName());

}  // namespace
}  // namespace tesmarin
