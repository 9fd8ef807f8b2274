/*
 * Answers questions about the damage a check recorded: whether the set can be rebuilt, what must
 * be rewritten, and how much is read and rebuilt. The scan fills the public fields first, and the
 * methods here derive their answers from them and the layout without changing them. Lookups are
 * binary searches, so pieces and files must be sorted by number. Damage is held as half-open runs,
 * which Units expands to single stripes; Assess therefore compares totals before it calls Units.
 */
#include "engine/recovery/check/DamageMap.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace tesmarin {

// The pointer is into files and lasts until that vector changes; null means no file of that number
// is listed.
const DamageMap::File* DamageMap::Find(std::int64_t file) const {
  const auto found = std::lower_bound(files.begin(), files.end(), file,
                                      [](const File& f, std::int64_t n) { return f.number < n; });
  return found != files.end() && found->number == file ? &*found : nullptr;
}

DamageMap::FileState DamageMap::StateOf(std::int64_t file) const {
  const File* found = Find(file);
  return found == nullptr ? FileState::Missing : found->state;
}

bool DamageMap::ParityAvailable(std::uint64_t cell) const {
  const File* file = Find(layout_.FileOf(cell));
  // An unusable file lists no lost runs, so its state has to be tested before the runs mean
  // anything.
  if (file == nullptr || file->state != FileState::Usable) return false;
  return std::none_of(file->lost.begin(), file->lost.end(),
                      [&](const Run& run) { return cell >= run.first && cell < run.end; });
}

std::vector<std::int64_t> DamageMap::FilesToRewrite() const {
  std::vector<std::int64_t> rewrite;
  // Walks the layout's numbers rather than files, since a missing file has no entry there.
  for (std::int64_t q = 0; q < layout_.Files(); ++q) {
    const File* file = Find(q);
    if (file == nullptr || file->state != FileState::Usable || !file->lost.empty() ||
        file->length != file->expected)
      rewrite.push_back(q);
  }
  return rewrite;
}

std::uint64_t DamageMap::LostDataCells() const {
  std::uint64_t cells = 0;
  for (const Piece& piece : pieces)
    for (const Run& run : piece.lost) cells += run.end - run.first;
  return cells;
}

std::uint64_t DamageMap::LostBytes() const {
  // A run of a piece's stripes holds its bytes from the run's first stripe to the end of
  // its last or of the piece, whichever comes first: no stripe need be counted alone.
  std::uint64_t bytes = 0;
  for (const Piece& piece : pieces) {
    const std::uint64_t length = layout_.LengthOf(piece.number);
    for (const Run& run : piece.lost) {
      // Both ends are clamped because a piece's last stripe may be partly filled. With stripes
      // starting at 0, 100, 200 and 300 and a length of 250, the run [2, 3) gives 250 - 200 = 50
      // bytes.
      const std::uint64_t from = std::min(length, layout_.StripeStart(run.first));
      bytes += std::min(length, layout_.StripeStart(run.end)) - from;
    }
  }
  return bytes;
}

DamageMap::Verdict DamageMap::Assess() const {
  Verdict verdict;
  // missing is tested as well because pieces stays empty when the missing ones were not listed.
  verdict.whole = pieces.empty() && missing == 0;
  for (std::int64_t q = 0; q < layout_.Files() && verdict.whole; ++q) {
    const File* file = Find(q);
    verdict.whole = file != nullptr && file->state == FileState::Usable && file->lost.empty() &&
                    file->length == file->expected;
  }

  // Each lost data cell needs a parity cell of its own that is available: when there are
  // more lost cells than available parity cells, nothing more need be looked at.
  std::uint64_t available = 0;
  for (const File& file : files) {
    if (file.state != FileState::Usable) continue;
    std::uint64_t lost = 0;
    for (const Run& run : file.lost) lost += run.end - run.first;
    // The unsigned subtraction relies on the lost runs being disjoint and within this file's own
    // cells.
    available += layout_.CellCount(file.number) - lost;
  }
  const auto allDamaged = [&] {
    for (const Piece& piece : pieces) {
      if (piece.lost.empty()) continue;
      ++verdict.beyondRepairCount;
      if (verdict.beyondRepair.size() < kMaxListed) verdict.beyondRepair.push_back(piece.number);
    }
  };
  if (!missingListed) {
    verdict.rebuildable = false;
    allDamaged();
    // pieces does not hold the missing ones here, so their count comes from missing and
    // beyondRepair may be shorter than the count.
    verdict.beyondRepairCount = std::max(verdict.beyondRepairCount, missing);
    return verdict;
  }
  // Passing this test is necessary but not enough: three cells lost in one stripe of a group with
  // two parity rows fail below, however much parity other stripes have. It also keeps the units
  // built below to no more than the available parity cells.
  if (LostDataCells() > available) {
    verdict.rebuildable = false;
    allDamaged();
    return verdict;
  }

  // A set, so that a piece lost in several failing stripes counts once and the list comes out
  // ascending.
  std::set<std::int64_t> beyond;
  for (const Unit& unit : Units()) {
    unsigned rows = 0;
    for (unsigned r = 0; r < layout_.ParityRows(); ++r)
      rows += ParityAvailable(layout_.CellIndex(r, unit.stripe, unit.group));
    // Each available parity row makes up for one lost cell of the unit: two lost cells with one
    // row left fail, and both pieces are reported.
    if (unit.lost.size() <= rows) continue;
    verdict.rebuildable = false;
    for (unsigned t : unit.lost) beyond.insert(layout_.PieceAt(unit.group, t));
  }
  verdict.beyondRepairCount = static_cast<std::int64_t>(beyond.size());
  for (std::int64_t piece : beyond) {
    if (verdict.beyondRepair.size() == kMaxListed) break;
    verdict.beyondRepair.push_back(piece);
  }
  return verdict;
}

// The map's key order gives the order by stripe, then group. Memory grows with the number of lost
// cells, not runs.
std::vector<DamageMap::Unit> DamageMap::Units() const {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<unsigned>> units;
  for (const Piece& piece : pieces) {
    const std::uint64_t group = layout_.GroupOf(piece.number);
    const unsigned position = layout_.PositionOf(piece.number);
    for (const Run& run : piece.lost)
      for (std::uint64_t stripe = run.first; stripe < run.end; ++stripe)
        units[{stripe, group}].push_back(position);
  }
  std::vector<Unit> out;
  out.reserve(units.size());
  for (auto& [key, lost] : units) {
    // RebuildReads searches these positions by bisection, so they must be sorted.
    std::sort(lost.begin(), lost.end());
    out.push_back({key.first, key.second, std::move(lost)});
  }
  return out;
}

std::vector<DamageMap::Run> DamageMap::KeptBytes(std::int64_t piece) const {
  const std::uint64_t length = layout_.LengthOf(piece);
  const auto found = std::lower_bound(pieces.begin(), pieces.end(), piece,
                                      [](const Piece& p, std::int64_t n) { return p.number < n; });
  // A piece that is not listed is whole, so all its bytes are kept; an empty one yields no range.
  if (found == pieces.end() || found->number != piece)
    return length > 0 ? std::vector<Run>{{0, length}} : std::vector<Run>{};
  std::vector<Run> kept;
  std::uint64_t from = 0;
  const auto keep = [&](std::uint64_t end) {
    if (end > from) kept.push_back({from, end});
  };
  // Each lost run closes the kept range before it and opens the next at its end. With a length of
  // 250, stripes of 100 and stripe 1 lost, the result is [0, 100) and [200, 250).
  for (const Run& run : found->lost) {
    keep(std::min(length, layout_.StripeStart(run.first)));
    from = std::min(length, layout_.StripeStart(run.end));
  }
  keep(length);
  return kept;
}

std::uint64_t DamageMap::Unread(bool parity) const {
  std::uint64_t unread = 0;
  for (const Piece& piece : pieces) {
    const std::uint64_t own = layout_.LengthOf(piece.number);
    // The min keeps a piece that is too long from wrapping the subtraction; it counts as 0.
    unread += piece.missing ? own : own - std::min(own, piece.length);
  }
  if (!parity) return unread;
  for (std::int64_t q = 0; q < layout_.Files(); ++q) {
    const File* file = Find(q);
    const std::uint64_t payload = layout_.PayloadLength(q);
    if (file == nullptr || file->state != FileState::Usable)
      unread += payload;
    else if (file->length < file->expected)
      unread += std::min(payload, file->expected - file->length);
  }
  return unread;
}

std::uint64_t DamageMap::RebuiltBytes() const {
  std::uint64_t rebuilt = 0;
  for (const Piece& piece : pieces) {
    rebuilt += layout_.LengthOf(piece.number);
    // The kept ranges are disjoint and within the length just added, so the total cannot drop
    // below zero.
    for (const Run& kept : KeptBytes(piece.number)) rebuilt -= kept.end - kept.first;
  }
  return rebuilt;
}

DamageMap::Reads DamageMap::RebuildReads() const {
  Reads reads;
  for (const Unit& unit : Units()) {
    for (unsigned t = 0; t < layout_.GroupWidth(); ++t) {
      if (std::binary_search(unit.lost.begin(), unit.lost.end(), t)) continue;
      const std::int64_t piece = layout_.PieceAt(unit.group, t);
      // A negative number marks a position with no piece, which costs no read.
      if (piece >= 0) reads.data += layout_.DataCellLength(piece, unit.stripe);
    }
    // Parity cells count at the full stripe width, even where the lost piece's own cell is
    // shorter.
    reads.parity += unit.lost.size() * layout_.StripeWidth(unit.stripe);
  }
  return reads;
}

DamageMap::Reads DamageMap::RebuildReads(const RecoveryLayout& layout,
                                         const std::vector<std::int64_t>& pieces) {
  // Every stripe of a lost piece reads a cell of each other position of its group, and a
  // parity cell for each piece lost there: per group, about its width times its longest
  // lost piece.
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> groups;  // lost, longest
  for (const std::int64_t k : pieces) {
    auto& [lost, longest] = groups[layout.GroupOf(k)];
    ++lost;
    longest = std::max(longest, layout.LengthOf(k));
  }
  Reads reads;
  for (const auto& [group, found] : groups) {
    const auto& [lost, longest] = found;
    // The min stops the unsigned difference from wrapping if more pieces are named than the group
    // is wide. For a width of 10, two lost pieces and a longest of 1000, data is 8000 and parity
    // 2000.
    reads.data +=
        (layout.GroupWidth() - std::min<std::uint64_t>(lost, layout.GroupWidth())) * longest;
    reads.parity += lost * longest;
  }
  return reads;
}

// piece must be a valid index into stamps, which is empty after a check of a joined output.
bool DamageMap::AsChecked(std::int64_t piece, const FileFacts& now) const {
  return now.Stamp() == stamps[static_cast<std::size_t>(piece)];
}

}  // namespace tesmarin
