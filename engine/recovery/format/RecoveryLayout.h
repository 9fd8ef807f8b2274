#pragma once

#include <cstdint>
#include <optional>

namespace tesmarin {

// Where every byte of a set with recovery pieces lies, from six numbers that every
// recovery piece's header holds (docs/FORMAT.md says the same in prose, with the proofs):
//
//  - The source of S bytes is cut into n = S div L + 1 data pieces of L bytes, the last one
//    shorter (empty when L divides S). Piece i belongs to group i mod G, at position
//    t = i div G; each group is coded as kmax = ceil(n / G) data symbols per byte
//    position (CauchyCode), positions without a piece, and bytes past a piece's end, being
//    zero. Consecutive pieces fall in different groups, so a run of lost pieces costs each
//    group few symbols.
//  - Every piece and every parity row is cut into Cn stripes of W bytes (the last one
//    shorter) over the row length Lp = the length of piece 0. A stripe of one piece or one
//    parity row is a cell, and every cell has its own CRC-64, so that damage is found and
//    rebuilt a cell at a time.
//  - Parity cell (group g, row r, stripe c) has number j = (r * Cn + c) * G + g. Recovery
//    file q holds cells [q * K, q * K + K): no file holds two symbols of one codeword,
//    since those lie G * Cn >= K numbers apart. So any N lost or damaged files, data
//    pieces and recovery files alike, cost every codeword at most N of its symbols.
//
// A layout is a value: made by Plan for a split, or by Of from a header read back, which
// checks every number first, so that nothing read from a disk can make later arithmetic
// overflow or a loop run away.
class RecoveryLayout {
 public:
  // What defines a layout; the rest follows.
  struct Parameters {
    std::uint64_t sourceLength = 0;  // S
    std::uint64_t pieceLength = 0;   // L
    std::uint32_t parityRows = 0;    // N: how many pieces may be lost
    std::uint64_t groups = 0;        // G
    std::uint64_t cellWidth = 0;     // W
    std::uint64_t cellsPerFile = 0;  // K
    bool operator==(const Parameters&) const = default;
  };

  // Lengths and counts stay below this, so that sums and products of two of them fit.
  static constexpr std::uint64_t kLimit = std::uint64_t{1} << 62;
  // Pieces this long or longer get recovery pieces no longer than themselves, so that a
  // set cut for a medium's limit still fits it.
  static constexpr std::uint64_t kFittedFrom = std::uint64_t{64} << 10;

  // The layout of these parameters, or nothing when they do not make one.
  [[nodiscard]] static std::optional<RecoveryLayout> Of(const Parameters& parameters);
  // The layout a split writes for a source of sourceLength bytes in pieces of pieceLength
  // (>= 1) that may lose parityRows (1 .. 255) pieces, with headers of headerLength bytes:
  // the fewest groups; then the cell width and cells per file that give the fewest
  // recovery files, each no longer than a piece when pieces are kFittedFrom or longer.
  // Throws std::invalid_argument for parameters out of range.
  [[nodiscard]] static RecoveryLayout Plan(std::uint64_t sourceLength, std::uint64_t pieceLength,
                                           unsigned parityRows, std::uint64_t headerLength);

  const Parameters& Params() const { return p_; }

  // The data pieces.
  std::int64_t DataPieces() const { return pieces_; }  // n
  std::uint64_t LengthOf(std::int64_t piece) const;
  std::uint64_t Groups() const { return p_.groups; }
  unsigned GroupWidth() const { return width_; }  // kmax
  unsigned ParityRows() const { return p_.parityRows; }
  std::uint64_t GroupOf(std::int64_t piece) const;
  unsigned PositionOf(std::int64_t piece) const;
  // The piece at a position of a group, or -1 where the group has none.
  std::int64_t PieceAt(std::uint64_t group, unsigned position) const;

  // The stripes.
  std::uint64_t RowLength() const { return rowLength_; }  // Lp
  std::uint64_t CellWidth() const { return p_.cellWidth; }
  std::uint64_t Stripes() const { return stripes_; }  // Cn
  std::uint64_t StripeStart(std::uint64_t stripe) const { return stripe * p_.cellWidth; }
  std::uint64_t StripeWidth(std::uint64_t stripe) const;
  // The stripes in which a piece has bytes: its first CellsOf(piece) cells.
  std::uint64_t CellsOf(std::int64_t piece) const;
  // The bytes of a piece in a stripe: from StripeStart, this many (0 past its end).
  std::uint64_t DataCellLength(std::int64_t piece, std::uint64_t stripe) const;

  // The parity cells and the recovery files.
  struct Cell {
    unsigned row = 0;
    std::uint64_t stripe = 0;
    std::uint64_t group = 0;
  };
  std::uint64_t Cells() const { return cells_; }  // N * G * Cn
  std::uint64_t CellIndex(unsigned row, std::uint64_t stripe, std::uint64_t group) const;
  Cell CellAt(std::uint64_t index) const;
  std::int64_t Files() const { return files_; }  // R
  std::uint64_t CellsPerFile() const { return p_.cellsPerFile; }
  std::int64_t FileOf(std::uint64_t cell) const;
  std::uint64_t FirstCell(std::int64_t file) const;
  std::uint64_t CellCount(std::int64_t file) const;
  // A record per cell of a file: the CRCs of the kmax data cells of its group and stripe,
  // of the parity cell, and of the record itself.
  std::uint64_t RecordSize() const { return 8 * (std::uint64_t{width_} + 2); }
  // The payload bytes of the cells of a cell's file that come before it.
  std::uint64_t PayloadBefore(std::uint64_t cell) const;
  std::uint64_t PayloadLength(std::int64_t file) const;
  // Where things lie in a recovery file, the one place that says it: its header of
  // headerLength bytes, then a record for each of its cells in their order, then each
  // cell's bytes in the same order. Where the record of parity cell `cell` starts in its
  // file, where its file's payload starts, and where the cell's bytes start.
  std::uint64_t RecordOffset(std::uint64_t cell, std::uint64_t headerLength) const;
  std::uint64_t PayloadStart(std::int64_t file, std::uint64_t headerLength) const;
  std::uint64_t PayloadOffset(std::uint64_t cell, std::uint64_t headerLength) const;
  // The length of a whole recovery file: header, records, payload.
  std::uint64_t FileLength(std::int64_t file, std::uint64_t headerLength) const;

 private:
  RecoveryLayout() = default;
  // The cells with the shorter last stripe's width among cells [0, x).
  std::uint64_t LastStripeCellsBelow(std::uint64_t x) const;

  Parameters p_;
  std::int64_t pieces_ = 0;
  unsigned width_ = 0;
  std::uint64_t rowLength_ = 0;
  std::uint64_t stripes_ = 0;
  std::uint64_t cells_ = 0;
  std::int64_t files_ = 0;
};

}  // namespace tesmarin
