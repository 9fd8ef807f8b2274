// The hash of pieces and the rule for their lengths, which a join and a check of a set
// rely on to tell a damaged piece from a whole one.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "NamedRow.h"
#include "TestDir.h"
#include "engine/set/SetShape.h"
#include "engine/sys/Sha256.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {
namespace {

using testing::TestDir;

// Checks hashing and the verdicts on piece lengths against tables of cases. Strings hashed in
// memory are compared with known digests, and ranges read through UpdateFromFile with the
// in-memory hash of the same bytes, so the file cases rest on the string cases. One hash object is
// reused after Final and after a failed read, since both must leave it ready for new input. The
// shape cases touch no file: lengths go one by one into Add, and Finish gives the verdict.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

std::string HashOf(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return Sha256::Hex(hash.Final());
}

struct Vector {
  const char* name;
  std::string input;
  const char* hex;
};

TESMARIN_ROW_PRINTS_ITS_NAME(Vector);

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

// Each input once whole and once in uneven bits, through the same object: the second
// digest is only right if Final started the hash over.
TEST_P(Sha256Vectors, WholeAndInPieces) {
  const Vector& v = GetParam();
  Sha256 hash;
  hash.Update(v.input.data(), v.input.size());
  EXPECT_EQ(Sha256::Hex(hash.Final()), v.hex);
  // Only the million-byte input is really split: 126 bits of 7919 bytes and a last one of 2206. As
  // 7919 is odd, the cuts fall at shifting places within SHA-256's 64-byte blocks. The empty input
  // skips the loop, so Final then answers for a hash that was given nothing since the restart.
  for (std::size_t at = 0; at < v.input.size(); at += 7919)
    hash.Update(v.input.data() + at, std::min<std::size_t>(7919, v.input.size() - at));
  EXPECT_EQ(Sha256::Hex(hash.Final()), v.hex);
}

// GoogleTest numbers these cases, as no name generator is passed: names such as "two blocks" hold
// spaces, which it does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(
    Known, Sha256Vectors,
    ::testing::Values(
        Vector{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"million a", std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

TEST(Sha256Hex, ReadsEitherCaseAndRefusesAnythingElse) {
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  const std::string mixed = "Ba7816bF8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015aD";
  for (const std::string& hex : {lower, upper, mixed}) {
    const auto digest = Sha256::FromHex(hex);
    ASSERT_TRUE(digest.has_value()) << hex;
    // Hex writes lower case, whichever case the digits were read in.
    EXPECT_EQ(Sha256::Hex(*digest), lower);
  }
  EXPECT_EQ(HashOf("abc"), lower);

  // The first four have the wrong length: 0, 63, 65 and 65 characters. The others keep 64 with one
  // character that is no hex digit, at the start, the end or the middle; "g" and ":" come right
  // after "f" and "9" in ASCII.
  for (const std::string& bad :
       {std::string(), lower.substr(1), lower + "0", lower + " ", " " + lower.substr(1),
        "g" + lower.substr(1), lower.substr(0, 63) + ":",
        lower.substr(0, 32) + "-" + lower.substr(33)})
    EXPECT_FALSE(Sha256::FromHex(bad).has_value()) << '"' << bad << '"';
}

struct Range {
  std::uint64_t offset;
  std::uint64_t length;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Range.
void PrintTo(const Range& r, std::ostream* os) {
  *os << "offset " << r.offset << ", length " << r.length;
}

class Sha256FileRange : public ::testing::TestWithParam<Range> {};

// Ranges that start and end on either side of the 1 MiB read blocks, against the hash of
// the same bytes fed from memory.
TEST_P(Sha256FileRange, HashesExactlyTheRange) {
  const Range& r = GetParam();
  TestDir dir;
  // Two full blocks and a remainder of 5 bytes.
  const std::string path = dir.MakeFile("piece", 2 * kMiB + 5);
  const std::string bytes = TestDir::Read(path);
  const int fd = Syscalls::Open(path.c_str(), OpenMode::Read);
  ASSERT_GE(fd, 0);
  std::vector<std::byte> buffer(Sha256::kBlockSize);
  Sha256 hash;
  EXPECT_TRUE(hash.UpdateFromFile(fd, r.offset, r.length, buffer));
  // substr accepts an offset equal to the size and gives an empty string, which the range at 2 MiB
  // + 5 needs; a larger offset would throw.
  EXPECT_EQ(Sha256::Hex(hash.Final()), HashOf(bytes.substr(r.offset, r.length)));
  Syscalls::Close(fd);
}

// For example, offset 1 MiB - 1 with length 2 takes the last byte of one block and the first of
// the next. The two ranges of length 0, one of them at the very end of the file, must succeed with
// the hash of nothing.
INSTANTIATE_TEST_SUITE_P(AroundBlocks, Sha256FileRange,
                         ::testing::Values(Range{0, 0}, Range{0, 1}, Range{0, kMiB - 1},
                                           Range{0, kMiB}, Range{0, kMiB + 1}, Range{1, kMiB},
                                           Range{kMiB - 1, 2}, Range{kMiB, kMiB},
                                           Range{3, 2 * kMiB}, Range{0, 2 * kMiB + 5},
                                           Range{2 * kMiB + 5, 0}));

struct BadRange {
  const char* name;
  std::uint64_t offset;
  std::uint64_t length;
  bool directory;  // read a folder instead of the file
  int err;
};

TESMARIN_ROW_PRINTS_ITS_NAME(BadRange);

class Sha256FileRangeFails : public ::testing::TestWithParam<BadRange> {};

// A failure answers false with the errno, and leaves the object ready for the next input
// with nothing of the failed range in it.
TEST_P(Sha256FileRangeFails, AnswersErrnoAndStartsOver) {
  const BadRange& r = GetParam();
  TestDir dir;
  const std::string path = r.directory ? dir.Path() : dir.MakeFile("piece", kMiB + 100);
  const int fd = Syscalls::Open(path.c_str(), OpenMode::Read);
  ASSERT_GE(fd, 0);
  std::vector<std::byte> buffer(Sha256::kBlockSize);
  Sha256 hash;
  // Cleared so that a value left by an earlier call cannot pass for the reason of this failure.
  errno = 0;
  EXPECT_FALSE(hash.UpdateFromFile(fd, r.offset, r.length, buffer));
  EXPECT_EQ(errno, r.err);
  hash.Update("abc", 3);
  EXPECT_EQ(Sha256::Hex(hash.Final()), HashOf("abc"));
  Syscalls::Close(fd);
}

// What a read of a folder fails with: Windows answers ERROR_INVALID_FUNCTION, its errno
// ENOSYS.
#ifdef _WIN32
constexpr int kFolderReadError = ENOSYS;
#else
constexpr int kFolderReadError = EISDIR;
#endif

// Reaching the end of a file sets no errno by itself, yet a range cut short must answer EIO. The
// second case wants 1 MiB from 10 bytes before the block's end, where the file has only 110 bytes
// left.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sha256FileRangeFails,
    ::testing::Values(BadRange{"ends one byte early", 0, kMiB + 101, false, EIO},
                      BadRange{"ends in the second block", kMiB - 10, kMiB, false, EIO},
                      BadRange{"starts past the end", kMiB + 100, 1, false, EIO},
                      BadRange{"read error", 0, 10, true, kFolderReadError}));

// The verdict's piece counts from 0 and is -1 for a whole set; for LastMayBeMissing it is the
// number the missing piece would have.
struct ShapeCase {
  const char* name;
  std::vector<std::uint64_t> lengths;
  SetShape::Verdict verdict;
};

TESMARIN_ROW_PRINTS_ITS_NAME(ShapeCase);

class SetShapeVerdicts : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SetShapeVerdicts, NamesTheFirstProblem) {
  const ShapeCase& c = GetParam();
  SetShape shape;
  // Lengths go in by piece number, piece 0 first, as the others are measured against it. Which
  // piece is last, and so may be shorter, is known only at Finish.
  for (std::uint64_t length : c.lengths) shape.Add(length);
  const SetShape::Verdict verdict = shape.Finish();
  EXPECT_EQ(static_cast<int>(verdict.kind), static_cast<int>(c.verdict.kind));
  EXPECT_EQ(verdict.piece, c.verdict.piece);
}

using Kind = SetShape::Kind;
// Beyond what 32 bits hold; the shift is made in 64 bits because 5 << 30 overflows a 32-bit int.
constexpr std::uint64_t kGiB5 = std::uint64_t{5} << 30;

// The lowest faulty piece decides: {10, 3, 12, 3} is Truncated at 1, although piece 2 is too long.
// A last piece equal to piece 0 leaves the end open, so {10, 10, 10} names piece 3. An empty piece
// 0 with anything after it is itself the truncated one, even in {0, 0}, where the lengths are
// equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetShapeVerdicts,
    ::testing::Values(
        ShapeCase{"whole", {10, 10, 10, 3}, {Kind::Whole, -1}},
        ShapeCase{"whole, pieces beyond 4 GiB", {kGiB5, kGiB5, kGiB5 - 1}, {Kind::Whole, -1}},
        ShapeCase{"whole, two pieces", {10, 1}, {Kind::Whole, -1}},
        ShapeCase{"whole, empty last piece", {10, 10, 0}, {Kind::Whole, -1}},
        ShapeCase{"single piece", {7}, {Kind::Whole, -1}},
        ShapeCase{"single empty piece", {0}, {Kind::Whole, -1}},
        ShapeCase{"truncated middle", {10, 10, 9, 10, 3}, {Kind::Truncated, 2}},
        ShapeCase{"truncated to nothing", {10, 0, 10, 3}, {Kind::Truncated, 1}},
        ShapeCase{"overgrown middle", {10, 11, 10, 3}, {Kind::Overgrown, 1}},
        ShapeCase{"overgrown last", {10, 10, 11}, {Kind::Overgrown, 2}},
        ShapeCase{"empty piece 0, then more", {0, 5, 2}, {Kind::Truncated, 0}},
        ShapeCase{"empty piece 0, then an empty one", {0, 0}, {Kind::Truncated, 0}},
        ShapeCase{"last as long as piece 0", {10, 10, 10}, {Kind::LastMayBeMissing, 3}},
        ShapeCase{"second as long as piece 0", {10, 10}, {Kind::LastMayBeMissing, 2}},
        ShapeCase{"truncated before overgrown", {10, 3, 12, 3}, {Kind::Truncated, 1}},
        ShapeCase{"overgrown before truncated", {10, 12, 3, 3}, {Kind::Overgrown, 1}},
        ShapeCase{"truncated before overgrown last", {10, 5, 11}, {Kind::Truncated, 1}},
        ShapeCase{"no pieces", {}, {Kind::Truncated, 0}}));

}  // namespace
}  // namespace tesmarin
