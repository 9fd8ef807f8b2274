// A recovery file's header, written and read back, and read from files that are not what
// they claim: everything a header says is checked before it is used, so that a damaged or
// hostile one is refused instead of making the reader allocate or loop on its numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "NamedRow.h"
#include "engine/recovery/code/Crc64.h"
#include "engine/recovery/format/RecoveryHeader.h"

namespace tesmarin {
namespace {

// Both tests start from this one valid header: one serializes it and parses it back, the other
// edits the serialized bytes at fixed offsets and expects Parse to refuse them with a given
// Problem. Edits to numbers mostly end in Reseal, so the CRC matches again and the refusal has to
// come from checking the number. Offsets and expected limits therefore depend on the values chosen
// here: a 1 GiB source in 64 MiB pieces with 2 rows, which makes 2^30 / 2^26 + 1 = 17 data pieces.
RecoveryHeader Example() {
  RecoveryHeader header;
  header.name = "电影.avi";
  // Gives 0x00, 0x11, 0x22 and so on, so neighbouring bytes differ and a shifted one changes the
  // id.
  for (std::size_t i = 0; i < header.setId.size(); ++i)
    header.setId[i] = static_cast<std::uint8_t>(i * 17);
  // Plan needs the header's length, so the name is already set when Length() is asked.
  header.parameters =
      RecoveryLayout::Plan(std::uint64_t{1} << 30, std::uint64_t{64} << 20, 2, header.Length())
          .Params();
  header.file = 1;
  return header;
}

// Writes the low `size` bytes of value, lowest first: 0x11B in 2 bytes becomes 1B 01. The caller
// keeps at + size within the vector and size at 8 or less, since nothing is checked here.
void PutNumber(std::vector<std::byte>& bytes, std::size_t at, std::uint64_t value,
               std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
}

// Seals a changed header with a fresh CRC, as a forger would.
void Reseal(std::vector<std::byte>& bytes) {
  // The CRC is the last 8 bytes and covers what precedes it. Call this after the edit, on at least
  // 8 bytes, or the subtraction wraps around.
  const std::size_t body = bytes.size() - 8;
  PutNumber(bytes, body, Crc64::Of(std::span(bytes).first(body)), 8);
}

RecoveryHeader WithAttributes() {
  RecoveryHeader header = Example();
  header.attributes = FileAttributes{-86400, 999999999, 0751};
  header.parameters = RecoveryLayout::Plan(header.parameters.sourceLength,
                                           header.parameters.pieceLength, 2, header.Length())
                          .Params();
  return header;
}

// Without the source's attributes, version 1, which every version reads; with them,
// version 2, 16 bytes longer.
TEST(RecoveryHeader, ReadsBackWhatItWrote) {
  for (const RecoveryHeader& header : {Example(), WithAttributes()}) {
    SCOPED_TRACE(header.attributes ? "version 2" : "version 1");
    const std::vector<std::byte> bytes = header.Serialize();
    ASSERT_EQ(bytes.size(), header.Length());
    EXPECT_EQ(bytes.size(), 162 + header.name.size() + (header.attributes ? 16 : 0));
    EXPECT_EQ(std::memcmp(bytes.data(), "TESMRECV", 8), 0);
    EXPECT_EQ(static_cast<int>(bytes[8]), header.attributes ? 2 : 1);
    RecoveryHeader::Problem problem = RecoveryHeader::Problem::Damaged;
    const auto read = RecoveryHeader::Parse(bytes, &problem);
    ASSERT_TRUE(read);
    EXPECT_EQ(problem, RecoveryHeader::Problem::None);
    EXPECT_TRUE(read->SameSet(header));
    EXPECT_EQ(read->attributes, header.attributes);
    EXPECT_EQ(read->file, 1);
    // Followed by anything (the records), it reads the same.
    std::vector<std::byte> longer = bytes;
    longer.resize(RecoveryHeader::kMaxLength, std::byte{0x5A});
    EXPECT_TRUE(RecoveryHeader::Parse(longer));
  }
  // The same set but for the attributes is another split's.
  EXPECT_FALSE(Example().SameSet(WithAttributes()));
}

// Where a header keeps its fields (docs/FORMAT.md), for the changes below, in a namespace
// of their own since test files are compiled together; the example's name, "电影.avi",
// is 10 bytes long.
namespace offset {
constexpr std::size_t kMagic = 0;
constexpr std::size_t kVersion = 8;
constexpr std::size_t kLength = 10;
constexpr std::size_t kPolynomial = 12;
constexpr std::size_t kMatrix = 14;
constexpr std::size_t kSourceLength = 32;
constexpr std::size_t kPieceLength = 40;
constexpr std::size_t kPieces = 48;
constexpr std::size_t kRows = 56;
constexpr std::size_t kReserved = 60;
constexpr std::size_t kGroups = 64;
constexpr std::size_t kCellWidth = 72;
constexpr std::size_t kFile = 112;
constexpr std::size_t kPayloadStart = 128;
constexpr std::size_t kNameLength = 152;
constexpr std::size_t kAttributes = 154 + 10;  // version 2: after the name
constexpr std::size_t kNanoseconds = kAttributes + 8;
constexpr std::size_t kMode = kAttributes + 12;
}  // namespace offset

// One change to a header's bytes: cut them to a length, put a little-endian number of
// some bytes at an offset, or flip bits of the byte there.
struct HeaderChange {
  enum class Kind { CutTo, Put, Flip };
  Kind kind;
  std::size_t at;           // CutTo: the new length
  std::size_t width = 0;    // Put: the number's bytes
  std::uint64_t value = 0;  // Put: the number; Flip: the bits
};

constexpr HeaderChange CutTo(std::size_t length) {
  return {HeaderChange::Kind::CutTo, length};
}
constexpr HeaderChange Put(std::size_t at, std::size_t width, std::uint64_t value) {
  return {HeaderChange::Kind::Put, at, width, value};
}
constexpr HeaderChange Flip(std::size_t at, std::uint8_t bits) {
  return {HeaderChange::Kind::Flip, at, 0, bits};
}

enum class HeaderCrc { AsItWas, Resealed };

struct Hostile {
  const char* name;
  HeaderChange change;
  HeaderCrc crc;
  RecoveryHeader::Problem problem;
  bool withAttributes = false;  // a change to a version 2 header
};

TESMARIN_ROW_PRINTS_ITS_NAME(Hostile);

void ApplyChange(const Hostile& row, std::vector<std::byte>& bytes) {
  const HeaderChange& c = row.change;
  switch (c.kind) {
    case HeaderChange::Kind::CutTo:
      bytes.resize(c.at);
      break;
    case HeaderChange::Kind::Put:
      PutNumber(bytes, c.at, c.value, c.width);
      break;
    case HeaderChange::Kind::Flip:
      bytes[c.at] ^= static_cast<std::byte>(c.value);
      break;
  }
  if (row.crc == HeaderCrc::Resealed) Reseal(bytes);
}

class HostileHeader : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileHeader, IsRefused) {
  std::vector<std::byte> bytes =
      (GetParam().withAttributes ? WithAttributes() : Example()).Serialize();
  ApplyChange(GetParam(), bytes);
  RecoveryHeader::Problem problem = RecoveryHeader::Problem::None;
  EXPECT_FALSE(RecoveryHeader::Parse(bytes, &problem));
  EXPECT_EQ(problem, GetParam().problem);
}

using P = RecoveryHeader::Problem;
// Each change but the first few comes resealed, so that only the check of the numbers
// themselves can catch it.
INSTANTIATE_TEST_SUITE_P(
    Changes, HostileHeader,
    ::testing::Values(
        Hostile{"Empty", CutTo(0), HeaderCrc::AsItWas, P::NotRecovery},
        Hostile{"OtherMagic", Put(offset::kMagic + 3, 1, 'X'), HeaderCrc::AsItWas, P::NotRecovery},
        Hostile{"NewerVersion", Put(offset::kVersion, 2, 3), HeaderCrc::AsItWas, P::NewerVersion},
        // Version 2 without room for the attributes.
        Hostile{"Version2OfVersion1sLength", Put(offset::kVersion, 2, 2), HeaderCrc::Resealed,
                P::Damaged},
        Hostile{"CutShort", CutTo(100), HeaderCrc::AsItWas, P::Damaged},
        Hostile{"OneBitFlipped", Flip(offset::kPieceLength, 4), HeaderCrc::AsItWas, P::Damaged},
        Hostile{"LengthBeyondTheBytes", Put(offset::kLength, 2, Example().Length() + 8),
                HeaderCrc::Resealed, P::Damaged},
        Hostile{"VersionZero", Put(offset::kVersion, 2, 0), HeaderCrc::Resealed, P::Damaged},
        Hostile{"OtherPolynomial", Put(offset::kPolynomial, 2, 0x11B), HeaderCrc::Resealed,
                P::Damaged},
        Hostile{"OtherMatrix", Put(offset::kMatrix, 2, 2), HeaderCrc::Resealed, P::Damaged},
        Hostile{"ReservedSet", Put(offset::kReserved, 4, 1), HeaderCrc::Resealed, P::Damaged},
        Hostile{"HugeSource", Put(offset::kSourceLength, 8, ~std::uint64_t{0}), HeaderCrc::Resealed,
                P::Damaged},
        Hostile{"PieceLengthZero", Put(offset::kPieceLength, 8, 0), HeaderCrc::Resealed,
                P::Damaged},
        // n must be S div L + 1.
        Hostile{"PiecesDisagree", Put(offset::kPieces, 8, 1u << 30), HeaderCrc::Resealed,
                P::Damaged},
        Hostile{"RowsBeyondTheField", Put(offset::kRows, 2, 300), HeaderCrc::Resealed, P::Damaged},
        Hostile{"GroupsBeyondThePieces", Put(offset::kGroups, 8, ~std::uint64_t{0} >> 1),
                HeaderCrc::Resealed, P::Damaged},
        // A billion cells and files for a small header.
        Hostile{"CellWidthOne", Put(offset::kCellWidth, 8, 1), HeaderCrc::Resealed, P::Damaged},
        Hostile{"FileBeyondTheFiles", Put(offset::kFile, 8, 3), HeaderCrc::Resealed, P::Damaged},
        Hostile{"PayloadElsewhere", Put(offset::kPayloadStart, 8, 4096), HeaderCrc::Resealed,
                P::Damaged},
        Hostile{"NameLongerThanTheHeader", Put(offset::kNameLength, 2, 1000), HeaderCrc::Resealed,
                P::Damaged},
        // The attributes of version 2, after the name.
        Hostile{"Version1OfVersion2sLength", Put(offset::kVersion, 2, 1), HeaderCrc::Resealed,
                P::Damaged, true},
        Hostile{"NanosecondsBeyondASecond", Put(offset::kNanoseconds, 4, 1000000000),
                HeaderCrc::Resealed, P::Damaged, true},
        Hostile{"SetIdBits", Put(offset::kMode, 4, 04751), HeaderCrc::Resealed, P::Damaged, true}));

}  // namespace
}  // namespace tesmarin
