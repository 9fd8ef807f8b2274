// Recovery pieces through the engine's front door, as the window and the command line use
// them: a split writes them in its own commit and takes stale ones away; a join rebuilds
// what is lost or damaged into its output and leaves the pieces alone; verify says whether
// a damaged set can be repaired; a repair mends the set in place. Damage beyond what the
// recovery pieces can rebuild is refused before anything is written, naming what is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "EngineRunner.h"
#include "TestDir.h"
#include "engine/api/Texts.h"

namespace tesmarin {
namespace {

using testing::CliProcess;
using testing::EngineRunner;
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
    [](const auto& info) { return std::string(info.param.name); });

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
                         [](const auto& info) { return std::string(info.param.name); });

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
