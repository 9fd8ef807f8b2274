#include "engine/recovery/code/CauchyCode.h"

#include <isa-l/erasure_code.h>

#include <cassert>
#include <stdexcept>

namespace tesmarin {

namespace {

unsigned char** Pointers(std::span<const std::byte* const> p) {
  // ISA-L takes its sources as non-const; it only reads them.
  return const_cast<unsigned char**>(reinterpret_cast<const unsigned char* const*>(p.data()));
}

unsigned char** Pointers(std::span<std::byte* const> p) {
  return const_cast<unsigned char**>(reinterpret_cast<unsigned char* const*>(p.data()));
}

}  // namespace

CauchyCode::CauchyCode(unsigned width, unsigned rows) : width_(width), rows_(rows) {
  if (width < 1 || rows < 1 || width + rows > kMaxSymbols)
    throw std::invalid_argument("no such Cauchy code");
  std::vector<unsigned char> matrix(std::size_t{rows} * width);
  for (unsigned r = 0; r < rows; ++r)
    for (unsigned t = 0; t < width; ++t) matrix[std::size_t{r} * width + t] = Coefficient(r, t);
  tables_.resize(32 * matrix.size());
  ec_init_tables(static_cast<int>(width), static_cast<int>(rows), matrix.data(), tables_.data());
}

std::uint8_t CauchyCode::Coefficient(unsigned r, unsigned t) const {
  assert(r < rows_ && t < width_);
  return gf_inv(static_cast<unsigned char>((width_ + r) ^ t));
}

void CauchyCode::Encode(std::size_t length, std::span<const std::byte* const> data,
                        std::span<std::byte* const> parity) const {
  assert(data.size() == width_ && parity.size() == rows_);
  if (length == 0) return;
  ec_encode_data(static_cast<int>(length), static_cast<int>(width_), static_cast<int>(rows_),
                 const_cast<unsigned char*>(tables_.data()), Pointers(data), Pointers(parity));
}

CauchyCode::Decoder CauchyCode::DecoderFor(std::span<const unsigned> lost,
                                           std::span<const unsigned> rows) const {
  const std::size_t e = lost.size();
  if (e == 0 || e != rows.size() || e > rows_) throw std::invalid_argument("no such decoder");
  Decoder decoder;
  decoder.width_ = width_;
  decoder.lost_.assign(lost.begin(), lost.end());
  decoder.rows_.assign(rows.begin(), rows.end());

  std::vector<bool> isLost(width_, false);
  for (unsigned t : lost) {
    if (t >= width_ || isLost[t]) throw std::invalid_argument("no such decoder");
    isLost[t] = true;
  }
  std::vector<bool> isUsed(rows_, false);
  for (unsigned r : rows) {
    if (r >= rows_ || isUsed[r]) throw std::invalid_argument("no such decoder");
    isUsed[r] = true;
  }

  // The rows used say, for the lost positions E and the others O:
  //   p_r = sum over a of C[r][E_a] x_{E_a} + sum over j in O of C[r][j] x_j,
  // so with A[b][a] = C[rows_b][E_a], a square part of a Cauchy matrix and so never
  // singular, x_E = A^-1 (p + C_O x_O): in GF(2^8) adding and subtracting are one.
  std::vector<unsigned char> a(e * e);
  for (std::size_t b = 0; b < e; ++b)
    for (std::size_t col = 0; col < e; ++col) a[b * e + col] = Coefficient(rows[b], lost[col]);
  std::vector<unsigned char> inverse(e * e);
  if (gf_invert_matrix(a.data(), inverse.data(), static_cast<int>(e)) != 0)
    throw std::logic_error("a Cauchy matrix has no singular square part");

  // Row a of the decoding matrix, over the sources in order: the kept data positions,
  // then the parity rows.
  std::vector<unsigned char> matrix(e * width_);
  for (std::size_t row = 0; row < e; ++row) {
    unsigned char* out = &matrix[row * width_];
    std::size_t s = 0;
    for (unsigned j = 0; j < width_; ++j) {
      if (isLost[j]) continue;
      unsigned char sum = 0;
      for (std::size_t b = 0; b < e; ++b)
        sum ^= gf_mul(inverse[row * e + b], Coefficient(rows[b], j));
      out[s++] = sum;
    }
    for (std::size_t b = 0; b < e; ++b) out[s++] = inverse[row * e + b];
    assert(s == width_);
  }
  decoder.tables_.resize(32 * matrix.size());
  ec_init_tables(static_cast<int>(width_), static_cast<int>(e), matrix.data(),
                 decoder.tables_.data());
  return decoder;
}

void CauchyCode::Decoder::Decode(std::size_t length, std::span<const std::byte* const> sources,
                                 std::span<std::byte* const> out) const {
  assert(sources.size() == width_ && out.size() == lost_.size());
  if (length == 0) return;
  ec_encode_data(static_cast<int>(length), static_cast<int>(width_), static_cast<int>(lost_.size()),
                 const_cast<unsigned char*>(tables_.data()), Pointers(sources), Pointers(out));
}

}  // namespace tesmarin
