#include "engine/recovery/write/RecoveryEncoder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/api/OperationCancelled.h"
#include "engine/recovery/code/CauchyCode.h"
#include "engine/recovery/code/Crc64.h"
#include "engine/recovery/format/RecoveryRecord.h"
#include "engine/sys/AlignedBuffer.h"
#include "engine/sys/OrderedWrites.h"
#include "engine/sys/ParallelUnits.h"
#include "engine/sys/PositionedIo.h"

namespace tesmarin {

namespace {

// How a run cuts its work: `groups` groups of one stripe per unit, read `part` bytes at a
// time.
struct Cut {
  std::uint64_t groups = 1;
  std::uint64_t part = 1;
  std::uint64_t blocks = 1;  // units per stripe
};

Cut CutFor(const RecoveryLayout& layout, std::size_t memoryPerThread) {
  const std::uint64_t symbols = layout.GroupWidth() + layout.ParityRows();
  const std::uint64_t width = std::max<std::uint64_t>(layout.CellWidth(), 1);
  Cut cut;
  if (width * symbols <= memoryPerThread) {
    cut.part = width;
    cut.groups = std::clamp<std::uint64_t>(memoryPerThread / (width * symbols), 1, layout.Groups());
  } else {
    cut.part = RecoveryWork::PartOf(width, symbols, memoryPerThread);
  }
  cut.blocks = (layout.Groups() + cut.groups - 1) / cut.groups;
  return cut;
}

}  // namespace

RecoveryEncoder::RecoveryEncoder(RecoveryHeader description, Options options)
    : description_(std::move(description)),
      layout_([&] {
        const auto layout = RecoveryLayout::Of(description_.parameters);
        if (!layout) throw std::invalid_argument("no recovery layout");
        return *layout;
      }()),
      options_(options) {}

RecoveryHeader::SetId RecoveryEncoder::NewSetId() {
  std::random_device random;
  RecoveryHeader::SetId id{};
  for (std::size_t i = 0; i < id.size(); i += 4) {
    const std::uint32_t word = random();
    for (std::size_t b = 0; b < 4; ++b) id[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  return id;
}

void RecoveryEncoder::Run(PieceReader& reader, RecoveryOutput& output,
                          std::span<const std::int64_t> only) {
  const RecoveryLayout& layout = layout_;
  const auto wanted = [&](std::int64_t file) {
    return only.empty() || std::binary_search(only.begin(), only.end(), file);
  };
  const std::size_t headerLength = description_.Length();

  // The files being written: created on first use, handed back once their last record is
  // written (every cell's bytes go out before its record).
  struct Open {
    FileSlot* slot = nullptr;
    std::uint64_t recordsLeft = 0;
  };
  std::mutex filesMutex;
  std::map<std::int64_t, Open> files;
  const auto create = [&](std::int64_t file) -> Open& {
    Open& open = files[file];
    open.slot = &output.Create(file);
    open.recordsLeft = layout.CellCount(file);
    if (options_.ordered)
      OrderedWrites::Fill(open.slot->Fd(), layout.FileLength(file, headerLength), open.slot->Path(),
                          options_.stop);
    RecoveryHeader header = description_;
    header.file = file;
    const std::vector<std::byte> bytes = header.Serialize();
    PositionedIo::WriteAll(open.slot->Fd(), 0, bytes, open.slot->Path());
    return open;
  };
  // The slot of a file, created when needed. Its slot stays valid while a record of it is
  // still to be written.
  const auto slotOf = [&](std::int64_t file) -> FileSlot& {
    std::lock_guard lock(filesMutex);
    const auto found = files.find(file);
    return found != files.end() ? *found->second.slot : *create(file).slot;
  };
  const auto recordWritten = [&](std::int64_t file) {
    std::lock_guard lock(filesMutex);
    const auto found = files.find(file);
    if (--found->second.recordsLeft > 0) return;
    files.erase(found);
    output.Finished(file);
  };

  if (layout.Cells() == 0) {
    // An empty source: the files hold only their headers.
    for (std::int64_t file = 0; file < layout.Files(); ++file) {
      if (!wanted(file)) continue;
      create(file);
      files.erase(file);
      output.Finished(file);
    }
    return;
  }

  const int threads = std::max(1, options_.threads);
  const Cut cut = CutFor(layout, options_.ThreadShare(threads));
  const unsigned width = layout.GroupWidth();
  const unsigned rows = layout.ParityRows();
  const CauchyCode code(width, rows);
  const std::uint64_t units = layout.Stripes() * cut.blocks;
  const std::uint64_t pieceLength = layout.Params().pieceLength;
  const std::uint64_t sourceLength = layout.Params().sourceLength;

  // Whether a unit holds a cell of a wanted file.
  const auto unitWanted = [&](std::uint64_t stripe, std::uint64_t first, std::uint64_t end) {
    if (only.empty()) return true;
    for (unsigned r = 0; r < rows; ++r) {
      const std::int64_t from = layout.FileOf(layout.CellIndex(r, stripe, first));
      const std::int64_t to = layout.FileOf(layout.CellIndex(r, stripe, end - 1));
      const auto it = std::lower_bound(only.begin(), only.end(), from);
      if (it != only.end() && *it <= to) return true;
    }
    return false;
  };

  struct Worker {
    Worker(std::size_t dataBytes, std::size_t parityBytes, std::size_t part)
        : data(dataBytes), parity(parityBytes), zero(part) {
      std::memset(zero.Data(), 0, zero.Size());
    }
    AlignedBuffer data;
    AlignedBuffer parity;
    AlignedBuffer zero;
    std::vector<std::uint64_t> dataCrc;
    std::vector<std::uint64_t> parityCrc;
    std::vector<const std::byte*> sources;
    std::vector<std::byte*> outputs;
    std::vector<std::byte> record;
  };
  std::vector<std::unique_ptr<Worker>> workers;
  for (std::uint64_t w = 0; w < std::min<std::uint64_t>(threads, units); ++w)
    workers.push_back(std::make_unique<Worker>(width * cut.groups * cut.part,
                                               rows * cut.groups * cut.part, cut.part));

  ParallelUnits::Run(units, threads, options_.stop, [&](std::uint64_t unit, int w) {
    Worker& k = *workers[static_cast<std::size_t>(w)];
    const std::uint64_t stripe = unit / cut.blocks;
    const std::uint64_t first = unit % cut.blocks * cut.groups;
    const std::uint64_t end = std::min(layout.Groups(), first + cut.groups);
    if (!unitWanted(stripe, first, end)) return;
    const std::uint64_t count = end - first;
    const std::uint64_t start = layout.StripeStart(stripe);
    const std::uint64_t stripeWidth = layout.StripeWidth(stripe);
    k.dataCrc.assign(count * width, 0);
    k.parityCrc.assign(count * rows, 0);

    for (std::uint64_t done = 0; done < stripeWidth; done += cut.part) {
      OperationCancelled::ThrowIfRequested(options_.stop);
      const std::size_t length = static_cast<std::size_t>(std::min(cut.part, stripeWidth - done));
      // Position t of group first + gi goes to slot t * count + gi: when the pieces are
      // read whole from one file, a position's pieces of all the unit's groups follow one
      // another there as in the buffer, and come in one read.
      const std::uint64_t at = start + done;
      const bool runs = reader.Consecutive() && at == 0 && length == pieceLength;
      for (unsigned t = 0; t < width; ++t) {
        std::byte* slots = k.data.Data() + t * count * cut.part;
        if (runs && layout.PieceAt(first, t) >= 0) {
          const std::int64_t from = layout.PieceAt(first, t);
          const std::uint64_t bytes = std::min(
              sourceLength - static_cast<std::uint64_t>(from) * pieceLength, count * pieceLength);
          reader.Read(from, 0, std::span(slots, static_cast<std::size_t>(bytes)));
        }
        for (std::uint64_t gi = 0; gi < count; ++gi) {
          const std::int64_t piece = layout.PieceAt(first + gi, t);
          const std::uint64_t own = piece < 0 ? 0 : layout.LengthOf(piece);
          const std::size_t cell =
              static_cast<std::size_t>(at >= own ? 0 : std::min<std::uint64_t>(length, own - at));
          std::byte* buffer = slots + gi * cut.part;
          if (cell > 0 && !runs) reader.Read(piece, at, std::span(buffer, cell));
          std::memset(buffer + cell, 0, length - cell);
          std::uint64_t& crc = k.dataCrc[gi * width + t];
          crc = Crc64::Extend(crc, std::span(buffer, cell));
          if (options_.meter != nullptr) options_.meter->Add(cell);
        }
      }
      for (std::uint64_t gi = 0; gi < count; ++gi) {
        const std::uint64_t group = first + gi;
        k.sources.clear();
        for (unsigned t = 0; t < width; ++t) {
          const std::int64_t piece = layout.PieceAt(group, t);
          const bool bytes = piece >= 0 && layout.LengthOf(piece) > at;
          k.sources.push_back(bytes ? k.data.Data() + (t * count + gi) * cut.part : k.zero.Data());
        }
        k.outputs.clear();
        for (unsigned r = 0; r < rows; ++r)
          k.outputs.push_back(k.parity.Data() + (gi * rows + r) * cut.part);
        code.Encode(length, k.sources, k.outputs);
        for (unsigned r = 0; r < rows; ++r) {
          const std::span<const std::byte> bytes(k.outputs[r], length);
          std::uint64_t& crc = k.parityCrc[gi * rows + r];
          crc = Crc64::Extend(crc, bytes);
          const std::uint64_t cell = layout.CellIndex(r, stripe, group);
          const std::int64_t file = layout.FileOf(cell);
          if (!wanted(file)) continue;
          FileSlot& slot = slotOf(file);
          PositionedIo::WriteAllPaced(slot.Fd(), layout.PayloadOffset(cell, headerLength) + done,
                                      bytes, slot.Path());
        }
      }
    }
    for (std::uint64_t gi = 0; gi < count; ++gi) {
      for (unsigned r = 0; r < rows; ++r) {
        const std::uint64_t cell = layout.CellIndex(r, stripe, first + gi);
        const std::int64_t file = layout.FileOf(cell);
        if (!wanted(file)) continue;
        RecoveryRecord::Write(cell, std::span(k.dataCrc).subspan(gi * width, width),
                              k.parityCrc[gi * rows + r], k.record);
        FileSlot& slot = slotOf(file);
        PositionedIo::WriteAll(slot.Fd(), layout.RecordOffset(cell, headerLength), k.record,
                               slot.Path());
        recordWritten(file);
      }
    }
  });
}

}  // namespace tesmarin
