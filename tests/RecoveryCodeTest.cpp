// The arithmetic under the recovery pieces: the CRC that finds damaged cells, and the
// Cauchy code that rebuilds any `rows` lost symbols of a group from the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/recovery/code/CauchyCode.h"
#include "engine/recovery/code/Crc64.h"

namespace tesmarin {
namespace {

std::span<const std::byte> Bytes(const std::string& s) {
  return std::as_bytes(std::span(s));
}

// CRC-64/XZ as the format defines it: the catalogue's check value, nothing for nothing, and
// a cell fed in parts gives what it gives whole.
TEST(Crc64, IsCrc64Xz) {
  EXPECT_EQ(Crc64::Of(Bytes("123456789")), 0x995DC9BBDF1939FAu);
  EXPECT_EQ(Crc64::Of({}), 0u);
  std::string text(100000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 255);
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{65536}})
    EXPECT_EQ(Crc64::Extend(Crc64::Of(Bytes(text.substr(0, cut))), Bytes(text.substr(cut))),
              Crc64::Of(Bytes(text)))
        << cut;
}

struct CodeCase {
  unsigned width;
  unsigned rows;
  std::size_t length;
  // Try every way to lose up to `rows` symbols; else this many random ones.
  int samples;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << c.width << "+" << c.rows << " over " << c.length << " bytes";
}

class CauchyCodeCase : public ::testing::TestWithParam<CodeCase> {};

// Encodes random data, loses a set of data and parity symbols no larger than rows, and
// rebuilds the lost data from what is left: the code's whole promise, at odd lengths
// (below and across the vector width) and at the largest groups.
TEST_P(CauchyCodeCase, RebuildsAnyLostSymbols) {
  const CodeCase& c = GetParam();
  const CauchyCode code(c.width, c.rows);
  std::mt19937 random(c.width * 1000 + c.rows);
  std::vector<std::vector<std::byte>> symbols(c.width + c.rows, std::vector<std::byte>(c.length));
  for (unsigned t = 0; t < c.width; ++t)
    for (auto& b : symbols[t]) b = static_cast<std::byte>(random());
  std::vector<const std::byte*> data;
  std::vector<std::byte*> parity;
  for (unsigned t = 0; t < c.width; ++t) data.push_back(symbols[t].data());
  for (unsigned r = 0; r < c.rows; ++r) parity.push_back(symbols[c.width + r].data());
  code.Encode(c.length, data, parity);

  // Every pattern as a bit mask over width + rows symbols when few, else random ones.
  std::vector<std::vector<unsigned>> patterns;
  const unsigned total = c.width + c.rows;
  if (c.samples == 0) {
    for (std::uint32_t mask = 1; mask < (1u << total); ++mask) {
      if (static_cast<unsigned>(__builtin_popcount(mask)) > c.rows) continue;
      std::vector<unsigned> lost;
      for (unsigned s = 0; s < total; ++s)
        if (mask >> s & 1) lost.push_back(s);
      patterns.push_back(lost);
    }
  } else {
    for (int i = 0; i < c.samples; ++i) {
      std::vector<unsigned> all(total);
      for (unsigned s = 0; s < total; ++s) all[s] = s;
      std::shuffle(all.begin(), all.end(), random);
      all.resize(1 + random() % c.rows);
      std::sort(all.begin(), all.end());
      patterns.push_back(all);
    }
  }

  for (const auto& pattern : patterns) {
    std::vector<unsigned> lostData;
    std::vector<bool> rowLost(c.rows, false);
    for (unsigned s : pattern) {
      if (s < c.width) {
        lostData.push_back(s);
      } else {
        rowLost[s - c.width] = true;
      }
    }
    if (lostData.empty()) continue;
    std::vector<unsigned> rows;
    for (unsigned r = 0; r < c.rows && rows.size() < lostData.size(); ++r)
      if (!rowLost[r]) rows.push_back(r);
    ASSERT_EQ(rows.size(), lostData.size());
    const CauchyCode::Decoder decoder = code.DecoderFor(lostData, rows);
    std::vector<const std::byte*> sources;
    for (unsigned t = 0; t < c.width; ++t)
      if (!std::binary_search(lostData.begin(), lostData.end(), t))
        sources.push_back(symbols[t].data());
    for (unsigned r : rows) sources.push_back(symbols[c.width + r].data());
    std::vector<std::vector<std::byte>> rebuilt(lostData.size(), std::vector<std::byte>(c.length));
    std::vector<std::byte*> out;
    for (auto& r : rebuilt) out.push_back(r.data());
    decoder.Decode(c.length, sources, out);
    for (std::size_t a = 0; a < lostData.size(); ++a)
      ASSERT_EQ(rebuilt[a], symbols[lostData[a]]) << "position " << lostData[a];
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CauchyCodeCase,
                         ::testing::Values(CodeCase{1, 1, 1, 0},      // a piece alone
                                           CodeCase{1, 3, 5, 0},      // more rows than data
                                           CodeCase{4, 2, 31, 0},     // under the vector width
                                           CodeCase{5, 3, 33, 0},     // every pattern of 8
                                           CodeCase{17, 2, 4097, 0},  // 16 pieces + an empty one
                                           CodeCase{254, 2, 100, 40}, CodeCase{200, 56, 64, 20},
                                           CodeCase{1, 255, 16, 20}));

// The matrix is defined by width and rows alone, as the format stores it: C[r][t] is the
// inverse of (width + r) XOR t in GF(2^8) with 0x11D, so (width + r) XOR t times C[r][t]
// is 1 however it is computed.
TEST(CauchyCode, CoefficientsAreTheFormatsInverses) {
  const auto multiply = [](unsigned a, unsigned b) {  // by hand, the field's definition
    unsigned product = 0;
    for (; b != 0; b >>= 1) {
      if (b & 1) product ^= a;
      a <<= 1;
      if (a & 0x100) a ^= 0x11D;
    }
    return product;
  };
  for (const auto& [width, rows] : {std::pair{3u, 2u}, std::pair{17u, 2u}, std::pair{254u, 2u}}) {
    const CauchyCode code(width, rows);
    for (unsigned r = 0; r < rows; ++r)
      for (unsigned t = 0; t < width; ++t)
        EXPECT_EQ(multiply((width + r) ^ t, code.Coefficient(r, t)), 1u)
            << width << " " << r << " " << t;
  }
}

}  // namespace
}  // namespace tesmarin
