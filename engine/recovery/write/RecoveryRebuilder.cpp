#include "engine/recovery/write/RecoveryRebuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/api/OperationCancelled.h"
#include "engine/recovery/code/CauchyCode.h"
#include "engine/recovery/code/Crc64.h"
#include "engine/recovery/write/RecoveryShortfall.h"
#include "engine/sys/AlignedBuffer.h"
#include "engine/sys/FileCache.h"
#include "engine/sys/IoError.h"
#include "engine/sys/ParallelUnits.h"
#include "engine/sys/PositionedIo.h"
#include "engine/sys/ReadAhead.h"

namespace tesmarin {

namespace {

// One stripe of a group as the rebuild reads it, in the decoder's order: the data
// positions kept, then the parity rows used.
struct RebuildSource {
  std::int64_t piece = -1;  // -1 for a parity row or a position without bytes
  unsigned position = 0;
  unsigned row = 0;
  std::uint64_t have = 0;  // the cell's length: bytes past it are zero
  std::uint64_t crc = 0;
  bool broken = false;  // a read failed
};

// The rebuild of every stripe of a group with lost data cells (DamageMap::Units), each a
// unit of work: the choice of parity rows, the sources, the decoding a part at a time,
// then the check of the parity cells used and of every cell read and made.
class RebuildPass {
 public:
  RebuildPass(const RecoveryScan& scan, const DamageMap& damage, const RecoveryWork& options,
              RebuildSink& sink, std::uint64_t part)
      : scan_(scan),
        damage_(damage),
        layout_(scan.Layout()),
        options_(options),
        sink_(sink),
        code_(layout_.GroupWidth(), layout_.ParityRows()),
        part_(part),
        header_(scan.Description().Length()),
        // Room for every cell of a group and its parity, so that a stripe's files stay
        // open.
        files_(std::min<std::size_t>(layout_.GroupWidth() + layout_.ParityRows() + 8, 320)) {}

  // A thread's buffers: a part of every source and of every lost cell.
  struct Buffers {
    Buffers(unsigned sources, unsigned outputs, std::size_t part)
        : in(sources * part), out(outputs * part), zero(part) {
      std::memset(zero.Data(), 0, zero.Size());
    }
    AlignedBuffer in;
    AlignedBuffer out;
    AlignedBuffer zero;
  };
  std::unique_ptr<Buffers> NewBuffers() const {
    return std::make_unique<Buffers>(layout_.GroupWidth(), layout_.ParityRows(),
                                     static_cast<std::size_t>(part_));
  }

  void Rebuild(const DamageMap::Unit& unit, Buffers& k) {
    // Rows that may still serve: available after the check, and not found damaged here.
    std::vector<bool> rowUsable(layout_.ParityRows());
    for (unsigned r = 0; r < layout_.ParityRows(); ++r)
      rowUsable[r] = damage_.ParityAvailable(layout_.CellIndex(r, unit.stripe, unit.group));
    // A damaged parity cell spoils what it rebuilt: it is set aside and the stripe rebuilt
    // from another, until none is left to take.
    for (;;) {
      std::vector<unsigned> used;
      std::vector<RecoveryRecord> records;
      ChooseRows(unit, rowUsable, used, records);
      std::vector<RebuildSource> sources = SourcesOf(unit, used);
      std::vector<std::uint64_t> made(unit.lost.size(), 0);
      Decode(unit, records.front(), code_.DecoderFor(unit.lost, used), sources, made, k);
      if (SetAsideBrokenRows(used, records, sources, rowUsable)) continue;
      CheckCells(unit, records.front(), sources, made);
      return;
    }
  }

 private:
  std::vector<std::int64_t> LostPieces(const DamageMap::Unit& unit) const {
    std::vector<std::int64_t> pieces;
    for (const unsigned t : unit.lost) pieces.push_back(layout_.PieceAt(unit.group, t));
    return pieces;
  }

  // The first usable rows whose records vouch for themselves, as many as are lost.
  void ChooseRows(const DamageMap::Unit& unit, std::vector<bool>& rowUsable,
                  std::vector<unsigned>& used, std::vector<RecoveryRecord>& records) {
    for (unsigned r = 0; r < layout_.ParityRows() && used.size() < unit.lost.size(); ++r) {
      if (!rowUsable[r]) continue;
      auto record = scan_.ReadRecord(layout_.CellIndex(r, unit.stripe, unit.group), files_);
      if (!record) {
        rowUsable[r] = false;
        continue;
      }
      used.push_back(r);
      records.push_back(std::move(*record));
    }
    if (used.size() < unit.lost.size()) throw RecoveryShortfall(LostPieces(unit));
  }

  // The sources in the decoder's order: kept data positions, then the rows used.
  std::vector<RebuildSource> SourcesOf(const DamageMap::Unit& unit,
                                       const std::vector<unsigned>& used) const {
    std::vector<RebuildSource> sources;
    for (unsigned t = 0; t < layout_.GroupWidth(); ++t) {
      if (std::binary_search(unit.lost.begin(), unit.lost.end(), t)) continue;
      const std::int64_t piece = layout_.PieceAt(unit.group, t);
      sources.push_back({piece, t, 0, piece < 0 ? 0 : layout_.DataCellLength(piece, unit.stripe)});
    }
    for (const unsigned r : used) sources.push_back({-1, 0, r, layout_.StripeWidth(unit.stripe)});
    return sources;
  }

  // Reads the part [done, done + length) of source into buffer, zero past its cell's end,
  // and into its CRC. An unreadable parity cell is a damaged one; an unreadable data cell
  // ends the rebuild.
  void ReadSource(const DamageMap::Unit& unit, RebuildSource& source, std::uint64_t done,
                  std::size_t have, std::byte* buffer) {
    const std::uint64_t start = layout_.StripeStart(unit.stripe);
    if (source.piece >= 0) {
      const auto open = files_.Get(scan_.Set().PieceName(source.piece));
      ahead_.Before(open->Fd(), source.piece, start + done, have, layout_.LengthOf(source.piece));
      PositionedIo::ReadExactly(open->Fd(), start + done, std::span(buffer, have), open->Path());
    } else {
      // Each file is a stream of the read-ahead, the parity files numbered below zero.
      const std::uint64_t cell = layout_.CellIndex(source.row, unit.stripe, unit.group);
      try {
        const std::int64_t file = layout_.FileOf(cell);
        const auto open = files_.Get(scan_.Set().RecoveryName(file));
        const std::uint64_t at = layout_.PayloadOffset(cell, header_) + done;
        ahead_.Before(open->Fd(), -1 - file, at, have, layout_.FileLength(file, header_));
        PositionedIo::ReadExactly(open->Fd(), at, std::span(buffer, have), open->Path());
      } catch (const IoError&) {
        std::memset(buffer, 0, have);
        source.broken = true;
      }
    }
    source.crc = Crc64::Extend(source.crc, std::span(buffer, have));
  }

  // Reads and decodes the stripe a part at a time, handing the lost cells' bytes to the
  // sink and folding them into made, their CRCs.
  void Decode(const DamageMap::Unit& unit, const RecoveryRecord& record,
              const CauchyCode::Decoder& decoder, std::vector<RebuildSource>& sources,
              std::vector<std::uint64_t>& made, Buffers& k) {
    const std::vector<unsigned>& lost = unit.lost;
    const std::uint64_t start = layout_.StripeStart(unit.stripe);
    const std::uint64_t stripeWidth = layout_.StripeWidth(unit.stripe);
    std::vector<const std::byte*> in(layout_.GroupWidth());
    std::vector<std::byte*> out(lost.size());
    for (std::uint64_t done = 0; done < stripeWidth; done += part_) {
      OperationCancelled::ThrowIfRequested(options_.stop);
      const std::size_t length = static_cast<std::size_t>(std::min(part_, stripeWidth - done));
      for (std::size_t s = 0; s < sources.size(); ++s) {
        RebuildSource& source = sources[s];
        const std::size_t have = static_cast<std::size_t>(
            done >= source.have ? 0 : std::min<std::uint64_t>(length, source.have - done));
        if (have == 0) {
          in[s] = k.zero.Data();
          continue;
        }
        std::byte* buffer = k.in.Data() + s * part_;
        ReadSource(unit, source, done, have, buffer);
        std::memset(buffer + have, 0, length - have);
        if (options_.meter != nullptr)
          options_.meter->Add(source.piece >= 0 || options_.parityCached
                                  ? ProgressMeter::Work::Cached
                                  : ProgressMeter::Work::Medium,
                              have);
        in[s] = buffer;
      }
      for (std::size_t a = 0; a < lost.size(); ++a) out[a] = k.out.Data() + a * part_;
      decoder.Decode(length, in, out);
      for (std::size_t a = 0; a < lost.size(); ++a) {
        const std::int64_t piece = layout_.PieceAt(unit.group, lost[a]);
        const std::uint64_t cellLength = layout_.DataCellLength(piece, unit.stripe);
        const std::size_t have = static_cast<std::size_t>(
            done >= cellLength ? 0 : std::min<std::uint64_t>(length, cellLength - done));
        made[a] = Crc64::Extend(made[a], std::span(out[a], have));
        // Past a piece's end its symbols are zero; anything else is a rebuild gone wrong,
        // which its CRC will show. Only the piece's own bytes go out.
        if (std::any_of(out[a] + have, out[a] + length,
                        [](std::byte b) { return b != std::byte{0}; }))
          made[a] = ~record.DataCrc(lost[a]);
        if (have > 0) sink_.Rebuilt(piece, start + done, std::span(out[a], have));
      }
    }
  }

  // Sets aside the rows used whose parity cell was unreadable or not as its record says;
  // answers whether there was one, and the stripe must be rebuilt again.
  static bool SetAsideBrokenRows(const std::vector<unsigned>& used,
                                 const std::vector<RecoveryRecord>& records,
                                 const std::vector<RebuildSource>& sources,
                                 std::vector<bool>& rowUsable) {
    const std::size_t firstRow = sources.size() - used.size();
    bool again = false;
    for (std::size_t b = 0; b < used.size(); ++b) {
      const RebuildSource& source = sources[firstRow + b];
      if (source.broken || source.crc != records[b].ParityCrc()) {
        rowUsable[used[b]] = false;
        again = true;
      }
    }
    return again;
  }

  // Every data cell read must be as the record says (else its piece changed while it was
  // read), and every cell made must be the one the record vouches for.
  void CheckCells(const DamageMap::Unit& unit, const RecoveryRecord& record,
                  const std::vector<RebuildSource>& sources,
                  const std::vector<std::uint64_t>& made) const {
    for (const RebuildSource& source : sources) {
      if (source.piece < 0 || source.have == 0) continue;
      if (source.crc != record.DataCrc(source.position))
        throw IoError(EIO, scan_.Set().PieceName(source.piece));
    }
    for (std::size_t a = 0; a < unit.lost.size(); ++a)
      if (made[a] != record.DataCrc(unit.lost[a])) throw RecoveryShortfall(LostPieces(unit));
  }

  const RecoveryScan& scan_;
  const DamageMap& damage_;
  const RecoveryLayout& layout_;
  const RecoveryWork& options_;
  RebuildSink& sink_;
  const CauchyCode code_;
  const std::uint64_t part_;
  const std::size_t header_;
  FileCache files_;
  // A stripe is read from every piece of its group and from the parity files side by side.
  ReadAhead ahead_;
};

}  // namespace

RecoveryRebuilder::RecoveryRebuilder(const RecoveryScan& scan, const DamageMap& damage,
                                     Options options)
    : scan_(scan), damage_(damage), options_(options) {}

void RecoveryRebuilder::Run(RebuildSink& sink) {
  const RecoveryLayout& layout = scan_.Layout();
  const std::vector<DamageMap::Unit> units = damage_.Units();
  if (units.empty()) return;
  const int threads = std::max(1, options_.threads);
  const std::uint64_t perThread = options_.memory / static_cast<std::size_t>(threads);
  const std::uint64_t part = RecoveryWork::PartOf(
      layout.CellWidth(), layout.GroupWidth() + layout.ParityRows(), perThread);
  RebuildPass pass(scan_, damage_, options_, sink, part);
  std::vector<std::unique_ptr<RebuildPass::Buffers>> buffers;
  for (std::uint64_t w = 0; w < std::min<std::uint64_t>(threads, units.size()); ++w)
    buffers.push_back(pass.NewBuffers());
  ParallelUnits::Run(units.size(), threads, options_.stop, [&](std::uint64_t u, int w) {
    pass.Rebuild(units[u], *buffers[static_cast<std::size_t>(w)]);
  });
}

}  // namespace tesmarin
