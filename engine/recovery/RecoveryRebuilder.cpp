/*
 * Rebuilds the lost data cells of a damage map, one stripe of one group at a time, on several
 * threads. For each it picks as many parity rows as cells are lost, reads them and the kept data
 * cells part by part, decodes, and passes the bytes on to the sink at once. The CRCs gathered on
 * the way are compared only after the last part: a bad parity row is dropped and the stripe done
 * again, while a bad data cell or too few rows ends the run with an exception.
 */
#include "engine/recovery/RecoveryRebuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/api/OperationCancelled.h"
#include "engine/recovery/AlignedBuffer.h"
#include "engine/recovery/CauchyCode.h"
#include "engine/recovery/Crc64.h"
#include "engine/recovery/FileCache.h"
#include "engine/recovery/ParallelUnits.h"
#include "engine/recovery/PositionedIo.h"
#include "engine/recovery/RecoveryShortfall.h"
#include "engine/sys/IoError.h"
#include "engine/sys/ReadAhead.h"

namespace tesmarin {

RecoveryRebuilder::RecoveryRebuilder(const RecoveryScan& scan, const DamageMap& damage,
                                     Options options)
    : scan_(scan), damage_(damage), options_(options) {}

void RecoveryRebuilder::Run(RebuildSink& sink) {
  const RecoveryLayout& layout = scan_.Layout();
  const std::vector<DamageMap::Unit> units = damage_.Units();
  if (units.empty()) return;
  const unsigned width = layout.GroupWidth();
  const unsigned rows = layout.ParityRows();
  const CauchyCode code(width, rows);
  const int threads = std::max(1, options_.threads);
  const std::uint64_t perThread = options_.memory / static_cast<std::size_t>(threads);
  // A thread's memory is split over width + rows buffers, in whole pages, at least one page but
  // never more than a cell: 105 pages for 10 buffers give parts of 10 pages.
  const std::uint64_t part = std::min<std::uint64_t>(
      layout.CellWidth(),
      std::max(RecoveryWork::kPage,
               perThread / (width + rows) / RecoveryWork::kPage * RecoveryWork::kPage));
  // Room for every cell of a group and its parity, so that a stripe's files stay open.
  FileCache files(std::min<std::size_t>(width + rows + 8, 320));
  // A stripe is read from every piece of its group and from the parity files side by side:
  // each file is a stream, the parity files numbered below zero.
  ReadAhead ahead;
  const std::size_t header = scan_.Description().Length();

  // One thread's buffers, kept from unit to unit: a part for each source, a part for each possible
  // output, and a part of zeros that stands in for sources without bytes.
  struct Worker {
    Worker(unsigned sources, unsigned outputs, std::size_t part)
        : in(sources * part), out(outputs * part), zero(part) {
      std::memset(zero.Data(), 0, zero.Size());
    }
    AlignedBuffer in;
    AlignedBuffer out;
    AlignedBuffer zero;
  };
  std::vector<std::unique_ptr<Worker>> workers;
  // The same count as ParallelUnits::Run starts, so that its worker number is an index here.
  for (std::uint64_t w = 0; w < std::min<std::uint64_t>(threads, units.size()); ++w)
    workers.push_back(std::make_unique<Worker>(width, rows, part));

  // Units run side by side, so files, ahead, the meter and the sink are used from several threads
  // at once; only the Worker is a thread's own.
  ParallelUnits::Run(units.size(), threads, options_.stop, [&](std::uint64_t u, int w) {
    Worker& k = *workers[static_cast<std::size_t>(w)];
    const DamageMap::Unit& unit = units[u];
    const std::uint64_t start = layout.StripeStart(unit.stripe);
    const std::uint64_t stripeWidth = layout.StripeWidth(unit.stripe);
    const std::vector<unsigned>& lost = unit.lost;
    const auto lostPieces = [&] {
      std::vector<std::int64_t> pieces;
      for (unsigned t : lost) pieces.push_back(layout.PieceAt(unit.group, t));
      return pieces;
    };
    // Rows that may still serve: available after the check, and not found damaged here.
    std::vector<bool> rowUsable(rows);
    for (unsigned r = 0; r < rows; ++r)
      rowUsable[r] = damage_.ParityAvailable(layout.CellIndex(r, unit.stripe, unit.group));

    // Each round either leaves the loop or sets at least one row aside, so the rounds come to an
    // end.
    for (;;) {
      // The first usable rows whose records vouch for themselves, as many as are lost.
      std::vector<unsigned> used;
      std::vector<RecoveryRecord> records;
      for (unsigned r = 0; r < rows && used.size() < lost.size(); ++r) {
        if (!rowUsable[r]) continue;
        auto record = scan_.ReadRecord(layout.CellIndex(r, unit.stripe, unit.group), files);
        if (!record) {
          rowUsable[r] = false;
          continue;
        }
        used.push_back(r);
        records.push_back(std::move(*record));
      }
      // Each lost cell needs a row of its own: 3 lost with 2 usable rows cannot be solved, which
      // is known here before any cell of this round is read.
      if (used.size() < lost.size()) throw RecoveryShortfall(lostPieces());
      const RecoveryRecord& record = records.front();
      const CauchyCode::Decoder decoder = code.DecoderFor(lost, used);

      // The sources in the decoder's order: kept data positions, then the rows used.
      struct Source {
        std::int64_t piece = -1;  // -1 for a parity row or a position without bytes
        unsigned position = 0;
        unsigned row = 0;
        std::uint64_t have = 0;  // the cell's length: bytes past it are zero
        std::uint64_t crc = 0;
        bool broken = false;  // a read failed
      };
      std::vector<Source> sources;
      for (unsigned t = 0; t < width; ++t) {
        // The search needs lost in ascending order.
        if (std::binary_search(lost.begin(), lost.end(), t)) continue;
        const std::int64_t piece = layout.PieceAt(unit.group, t);
        // A position without a piece gets length 0, so it is decoded as zeros and never read.
        sources.push_back({piece, t, 0, piece < 0 ? 0 : layout.DataCellLength(piece, unit.stripe)});
      }
      // As many rows come in as cells are lost, so there are width sources again, which is what in
      // has room for: of 10 positions with 2 lost, 8 data cells and 2 rows.
      for (unsigned r : used) sources.push_back({-1, 0, r, stripeWidth});
      std::vector<std::uint64_t> outCrc(lost.size(), 0);
      std::vector<const std::byte*> in(width);
      std::vector<std::byte*> out(lost.size());

      for (std::uint64_t done = 0; done < stripeWidth; done += part) {
        if (options_.stop.stop_requested()) throw OperationCancelled();
        const std::size_t length = static_cast<std::size_t>(std::min(part, stripeWidth - done));
        for (std::size_t s = 0; s < sources.size(); ++s) {
          Source& source = sources[s];
          // The bytes of this part that the cell really has: a cell of 12 bytes read in parts of
          // 10 gives 10, then 2, then 0.
          const std::size_t have = static_cast<std::size_t>(
              done >= source.have ? 0 : std::min<std::uint64_t>(length, source.have - done));
          if (have == 0) {
            in[s] = k.zero.Data();
            continue;
          }
          std::byte* buffer = k.in.Data() + s * part;
          if (source.piece >= 0) {
            const auto open = files.Get(scan_.Names().Set().PieceName(source.piece));
            ahead.Before(open->Fd(), source.piece, start + done, have,
                         layout.LengthOf(source.piece));
            // An error in reading a kept data cell leaves the run at once, unlike one in a parity
            // cell below, for which another row may serve.
            PositionedIo::ReadExactly(open->Fd(), start + done, std::span(buffer, have),
                                      open->Path());
          } else {
            // Parity files take the negative stream numbers, file 0 being -1, so that they never
            // meet a data piece's.
            const std::uint64_t cell = layout.CellIndex(source.row, unit.stripe, unit.group);
            try {
              const std::int64_t file = layout.FileOf(cell);
              const auto open = files.Get(scan_.Names().NameOf(file));
              ahead.Before(open->Fd(), -1 - file, scan_.PayloadOffset(cell) + done, have,
                           layout.FileLength(file, header));
              PositionedIo::ReadExactly(open->Fd(), scan_.PayloadOffset(cell) + done,
                                        std::span(buffer, have), open->Path());
            } catch (const IoError&) {
              // An unreadable parity cell is a damaged one.
              std::memset(buffer, 0, have);
              // The round still runs to its end on zeros; the flag then has its row set aside.
              source.broken = true;
            }
          }
          // The buffer may hold bytes of an earlier part or unit, and the decoder must see zeros
          // past a cell's end. The CRC below leaves this padding out.
          std::memset(buffer + have, 0, length - have);
          source.crc = Crc64::Extend(source.crc, std::span(buffer, have));
          // Data cells count as cached reads, parity cells only where the options say so. A
          // repeated round counts its reads again.
          if (options_.meter != nullptr)
            options_.meter->Add(source.piece >= 0 || options_.parityCached
                                    ? ProgressMeter::Work::Cached
                                    : ProgressMeter::Work::Medium,
                                have);
          in[s] = buffer;
        }
        for (std::size_t a = 0; a < lost.size(); ++a) out[a] = k.out.Data() + a * part;
        decoder.Decode(length, in, out);
        for (std::size_t a = 0; a < lost.size(); ++a) {
          const std::int64_t piece = layout.PieceAt(unit.group, lost[a]);
          const std::uint64_t cellLength = layout.DataCellLength(piece, unit.stripe);
          const std::size_t have = static_cast<std::size_t>(
              done >= cellLength ? 0 : std::min<std::uint64_t>(length, cellLength - done));
          outCrc[a] = Crc64::Extend(outCrc[a], std::span(out[a], have));
          // Past a piece's end its symbols are zero; anything else is a rebuild gone wrong,
          // which its CRC will show. Only the piece's own bytes go out.
          if (std::any_of(out[a] + have, out[a] + length,
                          [](std::byte b) { return b != std::byte{0}; }))
            outCrc[a] = ~record.DataCrc(lost[a]);
          // These bytes go out before any CRC is compared, and a repeated round sends the same
          // ranges again, so what the sink has been given holds only once Run has returned without
          // an exception.
          if (have > 0) sink.Rebuilt(piece, start + done, std::span(out[a], have));
        }
      }

      // A damaged parity cell spoils what it rebuilt: set it aside and rebuild again.
      const std::size_t firstRow = sources.size() - used.size();
      bool again = false;
      for (std::size_t b = 0; b < used.size(); ++b) {
        const Source& source = sources[firstRow + b];
        if (source.broken || source.crc != records[b].ParityCrc()) {
          rowUsable[used[b]] = false;
          again = true;
        }
      }
      // Parity is judged before data and output, as a spoiled row would make the rebuilt cells
      // fail their CRCs although another row might still mend them.
      if (again) continue;
      // With the rows in order, a kept cell that does not match its recorded CRC has spoiled the
      // decoding. It is not among the lost, so another round would only read it again; the run
      // ends, naming its piece.
      for (const Source& source : sources) {
        if (source.piece < 0 || source.have == 0) continue;
        if (source.crc != record.DataCrc(source.position))
          throw IoError(EIO, scan_.Names().Set().PieceName(source.piece));
      }
      // All that was read has matched, yet a rebuilt cell does not, or had bytes other than zero
      // past its end: no other rows are tried.
      for (std::size_t a = 0; a < lost.size(); ++a)
        if (outCrc[a] != record.DataCrc(lost[a])) throw RecoveryShortfall(lostPieces());
      return;
    }
  });
}

}  // namespace tesmarin
