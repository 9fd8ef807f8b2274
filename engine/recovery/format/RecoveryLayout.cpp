#include "engine/recovery/format/RecoveryLayout.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/recovery/code/CauchyCode.h"

namespace tesmarin {

namespace {

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) {
  return a / b + (a % b != 0);
}

// a * b, or nothing when it reaches RecoveryLayout::kLimit.
std::optional<std::uint64_t> Product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b >= RecoveryLayout::kLimit / a) return std::nullopt;
  return a * b;
}

// The cell widths a plan tries for pieces of kFittedFrom or more: powers of two, so that
// a cell is a whole number of pages, from a page (small cells keep more of a small piece
// for payload, but each costs a record) to 1 MiB (the unit in which a join reads and
// checks, and rebuilds what is damaged).
constexpr unsigned kSmallestCellShift = 12;
constexpr unsigned kLargestCellShift = 20;

}  // namespace

std::optional<RecoveryLayout> RecoveryLayout::Of(const Parameters& p) {
  if (p.pieceLength < 1 || p.pieceLength >= kLimit || p.sourceLength >= kLimit) return std::nullopt;
  if (p.parityRows < 1 || p.parityRows >= CauchyCode::kMaxSymbols) return std::nullopt;
  RecoveryLayout layout;
  layout.p_ = p;
  const std::uint64_t pieces = p.sourceLength / p.pieceLength + 1;
  layout.pieces_ = static_cast<std::int64_t>(pieces);
  if (p.groups < 1 || p.groups > pieces) return std::nullopt;
  const std::uint64_t width = CeilDiv(pieces, p.groups);
  if (width + p.parityRows > CauchyCode::kMaxSymbols) return std::nullopt;
  layout.width_ = static_cast<unsigned>(width);
  layout.rowLength_ = pieces == 1 ? p.sourceLength : p.pieceLength;
  if (p.cellWidth < 1 || (layout.rowLength_ > 0 && p.cellWidth > layout.rowLength_))
    return std::nullopt;
  layout.stripes_ = CeilDiv(layout.rowLength_, p.cellWidth);
  const auto perRow = Product(p.groups, layout.stripes_);
  if (!perRow) return std::nullopt;
  const auto cells = Product(*perRow, p.parityRows);
  if (!cells) return std::nullopt;
  layout.cells_ = *cells;
  if (p.cellsPerFile < 1 || (*cells > 0 && p.cellsPerFile > *perRow)) return std::nullopt;
  const std::uint64_t files = *cells > 0 ? CeilDiv(*cells, p.cellsPerFile) : p.parityRows;
  // No plan makes more (docs/FORMAT.md): so a repair that recreates missing files makes
  // a number bounded by the set's pieces, whatever a header claims.
  if (files > (2 * pieces + 1) * p.parityRows) return std::nullopt;
  layout.files_ = static_cast<std::int64_t>(files);
  return layout;
}

RecoveryLayout RecoveryLayout::Plan(std::uint64_t sourceLength, std::uint64_t pieceLength,
                                    unsigned parityRows, std::uint64_t headerLength) {
  if (pieceLength < 1 || pieceLength >= kLimit || sourceLength >= kLimit || parityRows < 1 ||
      parityRows >= CauchyCode::kMaxSymbols)
    throw std::invalid_argument("no recovery layout for these lengths");
  const std::uint64_t pieces = sourceLength / pieceLength + 1;
  const std::uint64_t groups = CeilDiv(pieces, CauchyCode::kMaxSymbols - parityRows);
  const std::uint64_t width = CeilDiv(pieces, groups);
  const std::uint64_t rowLength = pieces == 1 ? sourceLength : pieceLength;
  Parameters p{sourceLength, pieceLength, parityRows, groups, 1, 1};

  if (rowLength > 0 && pieceLength < kFittedFrom) {
    // Small pieces: a cell is a whole piece, and a recovery file a whole parity row of
    // every group, so that N of them suffice whatever the number of pieces.
    p.cellWidth = rowLength;
    p.cellsPerFile = groups;
  } else if (rowLength > 0) {
    const std::uint64_t record = 8 * (width + 2);
    // The widths to try, widest first: the whole row, then powers of two below it.
    std::vector<std::uint64_t> cellWidths{rowLength};
    for (unsigned shift = kLargestCellShift + 1; shift-- > kSmallestCellShift;)
      if ((std::uint64_t{1} << shift) < rowLength) cellWidths.push_back(std::uint64_t{1} << shift);
    std::uint64_t bestFiles = 0;
    for (const std::uint64_t cell : cellWidths) {
      if (pieceLength <= headerLength) break;
      const std::uint64_t stripes = CeilDiv(rowLength, cell);
      const std::uint64_t fit = (pieceLength - headerLength) / (cell + record);
      const std::uint64_t perFile = std::min(groups * stripes, fit);
      if (perFile == 0) continue;
      const std::uint64_t files = CeilDiv(parityRows * groups * stripes, perFile);
      // Fewer files first; of as many, the wider cell, tried first.
      if (bestFiles == 0 || files < bestFiles) {
        bestFiles = files;
        p.cellWidth = cell;
        p.cellsPerFile = perFile;
      }
    }
    if (bestFiles == 0) throw std::invalid_argument("recovery headers longer than a piece");
    // As many cells in each file as the files allow, so that they come out alike.
    const std::uint64_t cells = parityRows * groups * CeilDiv(rowLength, p.cellWidth);
    p.cellsPerFile = CeilDiv(cells, bestFiles);
  }
  const auto layout = Of(p);
  if (!layout) throw std::invalid_argument("no recovery layout for these lengths");
  return *layout;
}

std::uint64_t RecoveryLayout::LengthOf(std::int64_t piece) const {
  if (piece < pieces_ - 1) return p_.pieceLength;
  return p_.sourceLength - static_cast<std::uint64_t>(pieces_ - 1) * p_.pieceLength;
}

std::uint64_t RecoveryLayout::GroupOf(std::int64_t piece) const {
  return static_cast<std::uint64_t>(piece) % p_.groups;
}

unsigned RecoveryLayout::PositionOf(std::int64_t piece) const {
  return static_cast<unsigned>(static_cast<std::uint64_t>(piece) / p_.groups);
}

std::int64_t RecoveryLayout::PieceAt(std::uint64_t group, unsigned position) const {
  const std::uint64_t piece = group + std::uint64_t{position} * p_.groups;
  return piece < static_cast<std::uint64_t>(pieces_) ? static_cast<std::int64_t>(piece) : -1;
}

std::uint64_t RecoveryLayout::StripeWidth(std::uint64_t stripe) const {
  return std::min(p_.cellWidth, rowLength_ - StripeStart(stripe));
}

std::uint64_t RecoveryLayout::CellsOf(std::int64_t piece) const {
  return CeilDiv(LengthOf(piece), p_.cellWidth);
}

std::uint64_t RecoveryLayout::DataCellLength(std::int64_t piece, std::uint64_t stripe) const {
  const std::uint64_t length = LengthOf(piece);
  const std::uint64_t start = StripeStart(stripe);
  return start >= length ? 0 : std::min(p_.cellWidth, length - start);
}

std::uint64_t RecoveryLayout::CellIndex(unsigned row, std::uint64_t stripe,
                                        std::uint64_t group) const {
  return (row * stripes_ + stripe) * p_.groups + group;
}

RecoveryLayout::Cell RecoveryLayout::CellAt(std::uint64_t index) const {
  const std::uint64_t rowStripe = index / p_.groups;
  return {static_cast<unsigned>(rowStripe / stripes_), rowStripe % stripes_, index % p_.groups};
}

std::int64_t RecoveryLayout::FileOf(std::uint64_t cell) const {
  return static_cast<std::int64_t>(cell / p_.cellsPerFile);
}

std::uint64_t RecoveryLayout::FirstCell(std::int64_t file) const {
  return std::min(cells_, static_cast<std::uint64_t>(file) * p_.cellsPerFile);
}

std::uint64_t RecoveryLayout::CellCount(std::int64_t file) const {
  const std::uint64_t first = FirstCell(file);
  return std::min(p_.cellsPerFile, cells_ - first);
}

std::uint64_t RecoveryLayout::LastStripeCellsBelow(std::uint64_t x) const {
  if (stripes_ == 0) return 0;
  const std::uint64_t rowStripe = x / p_.groups;
  return rowStripe / stripes_ * p_.groups +
         (rowStripe % stripes_ == stripes_ - 1 ? x % p_.groups : 0);
}

std::uint64_t RecoveryLayout::PayloadBefore(std::uint64_t cell) const {
  const std::uint64_t first = FirstCell(FileOf(cell));
  const std::uint64_t shortfall = p_.cellWidth - StripeWidth(stripes_ - 1);
  return (cell - first) * p_.cellWidth -
         (LastStripeCellsBelow(cell) - LastStripeCellsBelow(first)) * shortfall;
}

std::uint64_t RecoveryLayout::PayloadLength(std::int64_t file) const {
  const std::uint64_t count = CellCount(file);
  if (count == 0) return 0;
  const std::uint64_t first = FirstCell(file);
  const std::uint64_t last = first + count - 1;
  return PayloadBefore(last) + StripeWidth(CellAt(last).stripe);
}

std::uint64_t RecoveryLayout::RecordOffset(std::uint64_t cell, std::uint64_t headerLength) const {
  return headerLength + (cell - FirstCell(FileOf(cell))) * RecordSize();
}

std::uint64_t RecoveryLayout::PayloadStart(std::int64_t file, std::uint64_t headerLength) const {
  return headerLength + CellCount(file) * RecordSize();
}

std::uint64_t RecoveryLayout::PayloadOffset(std::uint64_t cell, std::uint64_t headerLength) const {
  return PayloadStart(FileOf(cell), headerLength) + PayloadBefore(cell);
}

std::uint64_t RecoveryLayout::FileLength(std::int64_t file, std::uint64_t headerLength) const {
  return PayloadStart(file, headerLength) + PayloadLength(file);
}

}  // namespace tesmarin
