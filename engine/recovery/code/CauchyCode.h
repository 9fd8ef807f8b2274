#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tesmarin {

// The Reed-Solomon code of one group of a set with recovery pieces: at every byte
// position, `width` data symbols x_0 .. x_{width-1} and `rows` parity symbols, bytes of
// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D), where parity row r is
//
//     p_r = sum over t of C[r][t] * x_t,   C[r][t] = 1 / ((width + r) XOR t),
//
// a Cauchy matrix (the one ISA-L's gf_gen_cauchy1_matrix puts under the identity). With
// width + rows <= 256, any `width` of the width + rows symbols determine the rest, so
// any `rows` of them may be lost. The matrix is defined by width and rows alone, and that
// is all a recovery piece stores of it: never ISA-L's tables, whose layout is ISA-L's own.
class CauchyCode {
 public:
  static constexpr unsigned kMaxSymbols = 256;

  // width >= 1, rows >= 1, width + rows <= kMaxSymbols.
  CauchyCode(unsigned width, unsigned rows);

  unsigned Width() const { return width_; }
  unsigned Rows() const { return rows_; }
  // C[r][t].
  std::uint8_t Coefficient(unsigned r, unsigned t) const;

  // parity[r][0, length) = row r over data[t][0, length), for every row: data holds
  // Width() pointers, parity Rows().
  void Encode(std::size_t length, std::span<const std::byte* const> data,
              std::span<std::byte* const> parity) const;

  // Rebuilds lost data symbols from the others and from as many parity rows as were lost.
  class Decoder {
   public:
    // The data positions lost, ascending.
    const std::vector<unsigned>& Lost() const { return lost_; }
    // The parity rows that stand in for them, ascending.
    const std::vector<unsigned>& Rows() const { return rows_; }
    // out[a][0, length) = data position Lost()[a]. sources holds Width() pointers: the
    // data positions not lost, ascending, then the parity rows Rows(), in that order.
    void Decode(std::size_t length, std::span<const std::byte* const> sources,
                std::span<std::byte* const> out) const;

   private:
    friend class CauchyCode;
    unsigned width_ = 0;
    std::vector<unsigned> lost_;
    std::vector<unsigned> rows_;
    std::vector<unsigned char> tables_;  // ISA-L's, made here and never stored
  };

  // The decoder for these lost data positions (ascending, distinct, < Width(), at most
  // Rows() of them) from these parity rows (ascending, distinct, < Rows(), as many as
  // lost).
  Decoder DecoderFor(std::span<const unsigned> lost, std::span<const unsigned> rows) const;

 private:
  unsigned width_;
  unsigned rows_;
  std::vector<unsigned char> tables_;
};

}  // namespace tesmarin
