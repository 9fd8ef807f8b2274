// Sets as large as the program writes them. A set of 100,000 pieces of 1 KB with recovery
// pieces, two pieces lost: the check reads every piece once, the rebuild decodes the two
// stripes that lost a cell, and the join gives the source back. And the largest number of
// pieces a split makes of a source of a million kilobytes, 1,000,001, once with its
// checksum list and once with recovery pieces, through the engine as a user runs it.
// Slow (labelled so in CTest) for the making and removing of the files, which a memory
// filesystem, where there is one, keeps to minutes. What these runs cost in time and
// memory is measured by hand and reported in docs/PERFORMANCE.md.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "EngineRunner.h"
#include "RecoverySet.h"
#include "TestDir.h"
#include "engine/api/Texts.h"

namespace tesmarin {
namespace {

using testing::RecoverySet;
using testing::TestDir;

// Whether two files hold the same bytes, read a block at a time: a gigabyte is not held.
bool SameFiles(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  std::vector<char> p(1 << 20);
  std::vector<char> q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
      return false;
  }
  return !x && !y;
}

// Bytes [offset, offset + length) of a file.
std::string Part(const std::string& path, std::uint64_t offset, std::size_t length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(length, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  return bytes;
}

// What /proc/meminfo says the machine has to spare.
std::uint64_t AvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (in >> key >> kib >> unit)
    if (key == "MemAvailable:") return kib * 1024;
  return 0;
}

std::string MemoryOrTemp() {
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

TEST(RecoverySlow, HundredThousandSmallPiecesWithTwoLost) {
  TestDir dir(MemoryOrTemp());
  const RecoverySet set(dir, "big.bin", 100000 * 1024, 1024, 2, 2);
  ASSERT_EQ(set.Layout().Groups(), 394u);
  ASSERT_EQ(::unlink(set.Piece(500).c_str()), 0);
  ASSERT_EQ(::unlink(set.Piece(77777).c_str()), 0);
  const auto joined = set.JoinInto(dir / "joined", 2);
  ASSERT_TRUE(joined);
  EXPECT_TRUE(joined->verdict.rebuildable);
  EXPECT_EQ(joined->damage.Units().size(), 2u);
  EXPECT_TRUE(TestDir::SameBytes(dir / "joined", set.Source()));
}

// 1,000,001 pieces: a source of 1,000,000 KiB cut at 1 KiB ends in an empty piece. The
// program writes such sets, so it must read them back: a list of 83 MB (not refused as
// too large), recovery pieces with two pieces lost (rebuilt, then repaired in place).
TEST(MillionPieces, SplitVerifyJoinAndRepairWithAListAndWithRecoveryPieces) {
  constexpr std::uint64_t kPieces = 1000000;
  const std::string base = MemoryOrTemp();
  struct statvfs fs {};
  // The source, the output, and a page and an inode for each piece: on a memory
  // filesystem all of it is memory, which the machine must have to spare.
  const std::uint64_t needed = 2 * kPieces * 1024 + (kPieces + 1) * 5 * 1024;
  if (::statvfs(base.c_str(), &fs) != 0 ||
      static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < needed || fs.f_favail < kPieces + 16)
    GTEST_SKIP() << "needs " << needed / (1 << 20) << " MiB and a million inodes free in " << base;
  if (base == "/dev/shm" && AvailableMemory() < needed + (std::uint64_t{1} << 30))
    GTEST_SKIP() << "needs " << (needed >> 20) + 1024 << " MiB of memory to spare for " << base;
  TestDir dir(base);
  const std::string source = dir.MakeFile("big.bin", kPieces * 1024);
  const std::string output = dir / "joined";
  testing::EngineRunner engine;

  SplitRequest listed{source, "1"};
  listed.checksum = true;
  ASSERT_EQ(engine.Split(listed).kind, Outcome::Kind::Done);
  ASSERT_EQ(engine.Verify(dir / "big.bin.dp0").kind, Outcome::Kind::Done)
      << engine.notices.messages.back();
  EXPECT_EQ(engine.verified.size(), kPieces + 1);
  engine.verified.clear();
  ASSERT_EQ(engine.Join(dir / "big.bin.dp0", output).kind, Outcome::Kind::Done)
      << engine.notices.messages.back();
  EXPECT_EQ(engine.notices.messages.back(), texts::kJoinVerified);
  EXPECT_TRUE(SameFiles(output, source));
  ASSERT_EQ(::unlink(output.c_str()), 0);

  // Split again with recovery pieces: the list goes with the new commit.
  SplitRequest recovered{source, "1"};
  recovered.recovery = 2;
  const Outcome split = engine.Split(recovered);
  ASSERT_EQ(split.kind, Outcome::Kind::Done) << split.errorText << " " << split.file;
  EXPECT_NE(::access((dir / "big.bin.dp.sha256").c_str(), F_OK), 0);
  ASSERT_EQ(engine.Verify(dir / "big.bin.dp0").kind, Outcome::Kind::Done)
      << engine.notices.messages.back();
  engine.verified.clear();
  for (const char* lost : {"big.bin.dp500", "big.bin.dp777777"})
    ASSERT_EQ(::unlink((dir / lost).c_str()), 0);
  ASSERT_EQ(engine.Join(dir / "big.bin.dp0", output).kind, Outcome::Kind::Done)
      << engine.notices.messages.back();
  EXPECT_EQ(engine.notices.messages.back(),
            std::string(texts::kJoinDone) + "\n" +
                texts::PiecesRebuilt("big.bin.dp500、big.bin.dp777777"));
  EXPECT_TRUE(SameFiles(output, source));
  ASSERT_EQ(::unlink(output.c_str()), 0);
  ASSERT_EQ(engine.Repair(dir / "big.bin.dp1").kind, Outcome::Kind::Done)
      << engine.notices.messages.back();
  ASSERT_EQ(engine.Verify(dir / "big.bin.dp0").kind, Outcome::Kind::Done)
      << engine.notices.messages.back();
  EXPECT_TRUE(TestDir::HoldsBytes(dir / "big.bin.dp500", Part(source, 500 * 1024, 1024)));
}

}  // namespace
}  // namespace tesmarin
