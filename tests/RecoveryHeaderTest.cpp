// A recovery file's header, written and read back, and read from files that are not what
// they claim: everything a header says is checked before it is used, so that a damaged or
// hostile one is refused instead of making the reader allocate or loop on its numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "NamedRow.h"
#include "engine/recovery/code/Crc64.h"
#include "engine/recovery/format/RecoveryHeader.h"

namespace tesmarin {
namespace {

RecoveryHeader Example() {
  RecoveryHeader header;
  header.name = "电影.avi";
  for (std::size_t i = 0; i < header.setId.size(); ++i)
    header.setId[i] = static_cast<std::uint8_t>(i * 17);
  header.parameters =
      RecoveryLayout::Plan(std::uint64_t{1} << 30, std::uint64_t{64} << 20, 2, header.Length())
          .Params();
  header.file = 1;
  return header;
}

void PutNumber(std::vector<std::byte>& bytes, std::size_t at, std::uint64_t value,
               std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
}

// Seals a changed header with a fresh CRC, as a forger would.
void Reseal(std::vector<std::byte>& bytes) {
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

struct Hostile {
  const char* name;
  std::function<void(std::vector<std::byte>&)> change;
  RecoveryHeader::Problem problem;
  bool withAttributes = false;  // a change to a version 2 header
};

TESMARIN_ROW_PRINTS_ITS_NAME(Hostile);

class HostileHeader : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileHeader, IsRefused) {
  std::vector<std::byte> bytes =
      (GetParam().withAttributes ? WithAttributes() : Example()).Serialize();
  GetParam().change(bytes);
  RecoveryHeader::Problem problem = RecoveryHeader::Problem::None;
  EXPECT_FALSE(RecoveryHeader::Parse(bytes, &problem));
  EXPECT_EQ(problem, GetParam().problem);
}

using P = RecoveryHeader::Problem;
// Each change but the first few comes resealed, so that only the check of the numbers
// themselves can catch it.
INSTANTIATE_TEST_SUITE_P(
    Changes, HostileHeader,
    ::testing::Values(Hostile{"Empty", [](auto& b) { b.clear(); }, P::NotRecovery},
                      Hostile{"OtherMagic", [](auto& b) { b[3] = std::byte{'X'}; }, P::NotRecovery},
                      Hostile{"NewerVersion", [](auto& b) { PutNumber(b, 8, 3, 2); },
                              P::NewerVersion},
                      // Version 2 without room for the attributes.
                      Hostile{"Version2OfVersion1sLength",
                              [](auto& b) {
                                PutNumber(b, 8, 2, 2);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"CutShort", [](auto& b) { b.resize(100); }, P::Damaged},
                      Hostile{"OneBitFlipped", [](auto& b) { b[40] ^= std::byte{4}; }, P::Damaged},
                      Hostile{"LengthBeyondTheBytes",
                              [](auto& b) {
                                PutNumber(b, 10, b.size() + 8, 2);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"VersionZero",
                              [](auto& b) {
                                PutNumber(b, 8, 0, 2);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"OtherPolynomial",
                              [](auto& b) {
                                PutNumber(b, 12, 0x11B, 2);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"OtherMatrix",
                              [](auto& b) {
                                PutNumber(b, 14, 2, 2);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"ReservedSet",
                              [](auto& b) {
                                PutNumber(b, 60, 1, 4);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"HugeSource",
                              [](auto& b) {
                                PutNumber(b, 32, ~std::uint64_t{0}, 8);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"PieceLengthZero",
                              [](auto& b) {
                                PutNumber(b, 40, 0, 8);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"PiecesDisagree",  // n must be S div L + 1
                              [](auto& b) {
                                PutNumber(b, 48, 1u << 30, 8);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"RowsBeyondTheField",
                              [](auto& b) {
                                PutNumber(b, 56, 300, 2);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"GroupsBeyondThePieces",
                              [](auto& b) {
                                PutNumber(b, 64, ~std::uint64_t{0} >> 1, 8);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"CellWidthOne",  // a billion cells and files for a small header
                              [](auto& b) {
                                PutNumber(b, 72, 1, 8);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"FileBeyondTheFiles",
                              [](auto& b) {
                                PutNumber(b, 112, 3, 8);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"PayloadElsewhere",
                              [](auto& b) {
                                PutNumber(b, 128, 4096, 8);
                                Reseal(b);
                              },
                              P::Damaged},
                      Hostile{"NameLongerThanTheHeader",
                              [](auto& b) {
                                PutNumber(b, 152, 1000, 2);
                                Reseal(b);
                              },
                              P::Damaged},
                      // The attributes of version 2, after the name of 10 bytes.
                      Hostile{"Version1OfVersion2sLength",
                              [](auto& b) {
                                PutNumber(b, 8, 1, 2);
                                Reseal(b);
                              },
                              P::Damaged, true},
                      Hostile{"NanosecondsBeyondASecond",
                              [](auto& b) {
                                PutNumber(b, 154 + 10 + 8, 1000000000, 4);
                                Reseal(b);
                              },
                              P::Damaged, true},
                      Hostile{"SetIdBits",
                              [](auto& b) {
                                PutNumber(b, 154 + 10 + 12, 04751, 4);
                                Reseal(b);
                              },
                              P::Damaged, true}));

}  // namespace
}  // namespace tesmarin
