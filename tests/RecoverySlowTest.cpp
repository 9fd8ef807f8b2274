// A set of 100,000 pieces of 1 KB with recovery pieces, two pieces lost: the check reads
// every piece once, the rebuild decodes the two stripes that lost a cell, and the join
// gives the source back. Slow (labelled so in CTest) for the making and removing of the
// files, which a memory filesystem, where there is one, keeps to seconds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "RecoverySet.h"
#include "TestDir.h"

namespace tesmarin {
namespace {

using testing::RecoverySet;
using testing::TestDir;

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

}  // namespace
}  // namespace tesmarin
