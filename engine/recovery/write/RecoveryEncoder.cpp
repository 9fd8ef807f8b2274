#include "engine/recovery/write/RecoveryEncoder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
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

// The recovery files being written: each created on first use, with its header (and on
// media that need it its whole length first), and handed back to the output once its last
// record is written (every cell's bytes go out before its record). Safe from several
// threads; a file's slot stays valid while a record of it is still to be written.
class EncoderFiles {
 public:
  EncoderFiles(const RecoveryHeader& description, const RecoveryLayout& layout,
               RecoveryOutput& output, const RecoveryWork& options)
      : description_(description), layout_(layout), output_(output), options_(options) {}

  FileSlot& SlotOf(std::int64_t file) {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(file);
    return found != open_.end() ? *found->second.slot : *Create(file).slot;
  }
  void RecordWritten(std::int64_t file) {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(file);
    if (--found->second.recordsLeft > 0) return;
    open_.erase(found);
    output_.Finished(file);
  }
  // A file of no cells, of an empty source: its header is all of it.
  void WriteEmpty(std::int64_t file) {
    std::lock_guard lock(mutex_);
    Create(file);
    open_.erase(file);
    output_.Finished(file);
  }

 private:
  struct Open {
    FileSlot* slot = nullptr;
    std::uint64_t recordsLeft = 0;
  };
  Open& Create(std::int64_t file) {
    Open& open = open_[file];
    open.slot = &output_.Create(file);
    open.recordsLeft = layout_.CellCount(file);
    if (options_.ordered)
      OrderedWrites::Fill(open.slot->Fd(), layout_.FileLength(file, description_.Length()),
                          open.slot->Path(), options_.stop);
    RecoveryHeader header = description_;
    header.file = file;
    PositionedIo::WriteAll(open.slot->Fd(), 0, header.Serialize(), open.slot->Path());
    return open;
  }

  const RecoveryHeader& description_;
  const RecoveryLayout& layout_;
  RecoveryOutput& output_;
  const RecoveryWork& options_;
  std::mutex mutex_;
  std::map<std::int64_t, Open> open_;
};

// One pass of the encoder over the data: units of one stripe of `cut.groups` groups, each
// read a part at a time into a thread's buffers, checked with CRC-64, coded, and written
// out at its place in its files, its records last.
class EncoderPass {
 public:
  EncoderPass(const RecoveryHeader& description, const RecoveryLayout& layout,
              const RecoveryWork& options, PieceReader& reader, EncoderFiles& files,
              std::span<const std::int64_t> only, const Cut& cut)
      : layout_(layout),
        options_(options),
        reader_(reader),
        files_(files),
        only_(only),
        cut_(cut),
        code_(layout.GroupWidth(), layout.ParityRows()),
        headerLength_(description.Length()) {}

  // Whether a file is one to write: all of them, or those listed.
  bool Wanted(std::int64_t file) const {
    return only_.empty() || std::binary_search(only_.begin(), only_.end(), file);
  }

  std::uint64_t Units() const { return layout_.Stripes() * cut_.blocks; }

  // A thread's buffers for a unit: the data cells and parity cells of its groups, a part
  // each, their CRCs so far, and a record.
  struct Buffers {
    Buffers(std::size_t dataBytes, std::size_t parityBytes, std::size_t part)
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
  std::unique_ptr<Buffers> NewBuffers() const {
    const std::uint64_t width = layout_.GroupWidth();
    const std::uint64_t rows = layout_.ParityRows();
    return std::make_unique<Buffers>(width * cut_.groups * cut_.part,
                                     rows * cut_.groups * cut_.part, cut_.part);
  }

  void Encode(std::uint64_t unit, Buffers& k) const {
    const std::uint64_t stripe = unit / cut_.blocks;
    const std::uint64_t first = unit % cut_.blocks * cut_.groups;
    const std::uint64_t end = std::min(layout_.Groups(), first + cut_.groups);
    if (!UnitWanted(stripe, first, end)) return;
    const Span span{stripe, first, end - first};
    k.dataCrc.assign(span.count * layout_.GroupWidth(), 0);
    k.parityCrc.assign(span.count * layout_.ParityRows(), 0);
    const std::uint64_t stripeWidth = layout_.StripeWidth(stripe);
    for (std::uint64_t done = 0; done < stripeWidth; done += cut_.part) {
      OperationCancelled::ThrowIfRequested(options_.stop);
      const std::size_t length = static_cast<std::size_t>(std::min(cut_.part, stripeWidth - done));
      Read(span, done, length, k);
      Code(span, done, length, k);
    }
    WriteRecords(span, k);
  }

 private:
  // The groups first .. first + count - 1 of one stripe.
  struct Span {
    std::uint64_t stripe;
    std::uint64_t first;
    std::uint64_t count;
  };

  // Whether a unit holds a cell of a wanted file.
  bool UnitWanted(std::uint64_t stripe, std::uint64_t first, std::uint64_t end) const {
    if (only_.empty()) return true;
    for (unsigned r = 0; r < layout_.ParityRows(); ++r) {
      const std::int64_t from = layout_.FileOf(layout_.CellIndex(r, stripe, first));
      const std::int64_t to = layout_.FileOf(layout_.CellIndex(r, stripe, end - 1));
      const auto it = std::lower_bound(only_.begin(), only_.end(), from);
      if (it != only_.end() && *it <= to) return true;
    }
    return false;
  }

  // The part [done, done + length) of the stripe's data cells of every group of the span,
  // zero past each piece's end, into the buffers, and into their CRCs. Position t of group
  // first + gi goes to slot t * count + gi: when the pieces are read whole from one file,
  // a position's pieces of all the unit's groups follow one another there as in the
  // buffer, and come in one read.
  void Read(const Span& span, std::uint64_t done, std::size_t length, Buffers& k) const {
    const std::uint64_t pieceLength = layout_.Params().pieceLength;
    const std::uint64_t sourceLength = layout_.Params().sourceLength;
    const unsigned width = layout_.GroupWidth();
    const std::uint64_t at = layout_.StripeStart(span.stripe) + done;
    const bool runs = reader_.Consecutive() && at == 0 && length == pieceLength;
    for (unsigned t = 0; t < width; ++t) {
      std::byte* slots = k.data.Data() + t * span.count * cut_.part;
      if (runs && layout_.PieceAt(span.first, t) >= 0) {
        const std::int64_t from = layout_.PieceAt(span.first, t);
        const std::uint64_t bytes =
            std::min(sourceLength - static_cast<std::uint64_t>(from) * pieceLength,
                     span.count * pieceLength);
        reader_.Read(from, 0, std::span(slots, static_cast<std::size_t>(bytes)));
      }
      for (std::uint64_t gi = 0; gi < span.count; ++gi) {
        const std::int64_t piece = layout_.PieceAt(span.first + gi, t);
        const std::uint64_t own = piece < 0 ? 0 : layout_.LengthOf(piece);
        const std::size_t cell =
            static_cast<std::size_t>(at >= own ? 0 : std::min<std::uint64_t>(length, own - at));
        std::byte* buffer = slots + gi * cut_.part;
        if (cell > 0 && !runs) reader_.Read(piece, at, std::span(buffer, cell));
        std::memset(buffer + cell, 0, length - cell);
        std::uint64_t& crc = k.dataCrc[gi * width + t];
        crc = Crc64::Extend(crc, std::span(buffer, cell));
        if (options_.meter != nullptr) options_.meter->Add(cell);
      }
    }
  }

  // Codes the part read of every group of the span, and writes each parity part to its
  // place in its file.
  void Code(const Span& span, std::uint64_t done, std::size_t length, Buffers& k) const {
    const unsigned width = layout_.GroupWidth();
    const unsigned rows = layout_.ParityRows();
    const std::uint64_t at = layout_.StripeStart(span.stripe) + done;
    for (std::uint64_t gi = 0; gi < span.count; ++gi) {
      const std::uint64_t group = span.first + gi;
      k.sources.clear();
      for (unsigned t = 0; t < width; ++t) {
        const std::int64_t piece = layout_.PieceAt(group, t);
        const bool bytes = piece >= 0 && layout_.LengthOf(piece) > at;
        k.sources.push_back(bytes ? k.data.Data() + (t * span.count + gi) * cut_.part
                                  : k.zero.Data());
      }
      k.outputs.clear();
      for (unsigned r = 0; r < rows; ++r)
        k.outputs.push_back(k.parity.Data() + (gi * rows + r) * cut_.part);
      code_.Encode(length, k.sources, k.outputs);
      for (unsigned r = 0; r < rows; ++r) {
        const std::span<const std::byte> bytes(k.outputs[r], length);
        std::uint64_t& crc = k.parityCrc[gi * rows + r];
        crc = Crc64::Extend(crc, bytes);
        const std::uint64_t cell = layout_.CellIndex(r, span.stripe, group);
        const std::int64_t file = layout_.FileOf(cell);
        if (!Wanted(file)) continue;
        FileSlot& slot = files_.SlotOf(file);
        PositionedIo::WriteAllPaced(slot.Fd(), layout_.PayloadOffset(cell, headerLength_) + done,
                                    bytes, slot.Path());
      }
    }
  }

  // The record of every parity cell of the span, once all its bytes are written.
  void WriteRecords(const Span& span, Buffers& k) const {
    const unsigned width = layout_.GroupWidth();
    const unsigned rows = layout_.ParityRows();
    for (std::uint64_t gi = 0; gi < span.count; ++gi) {
      for (unsigned r = 0; r < rows; ++r) {
        const std::uint64_t cell = layout_.CellIndex(r, span.stripe, span.first + gi);
        const std::int64_t file = layout_.FileOf(cell);
        if (!Wanted(file)) continue;
        RecoveryRecord::Write(cell, std::span(k.dataCrc).subspan(gi * width, width),
                              k.parityCrc[gi * rows + r], k.record);
        FileSlot& slot = files_.SlotOf(file);
        PositionedIo::WriteAll(slot.Fd(), layout_.RecordOffset(cell, headerLength_), k.record,
                               slot.Path());
        files_.RecordWritten(file);
      }
    }
  }

  const RecoveryLayout& layout_;
  const RecoveryWork& options_;
  PieceReader& reader_;
  EncoderFiles& files_;
  std::span<const std::int64_t> only_;
  const Cut& cut_;
  const CauchyCode code_;
  const std::size_t headerLength_;
};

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
  const int threads = std::max(1, options_.threads);
  const Cut cut = CutFor(layout_, options_.ThreadShare(threads));
  EncoderFiles files(description_, layout_, output, options_);
  const EncoderPass pass(description_, layout_, options_, reader, files, only, cut);
  if (layout_.Cells() == 0) {
    // An empty source: the files hold only their headers.
    for (std::int64_t file = 0; file < layout_.Files(); ++file)
      if (pass.Wanted(file)) files.WriteEmpty(file);
    return;
  }
  std::vector<std::unique_ptr<EncoderPass::Buffers>> buffers;
  for (std::uint64_t w = 0; w < std::min<std::uint64_t>(threads, pass.Units()); ++w)
    buffers.push_back(pass.NewBuffers());
  ParallelUnits::Run(pass.Units(), threads, options_.stop, [&](std::uint64_t unit, int w) {
    pass.Encode(unit, *buffers[static_cast<std::size_t>(w)]);
  });
}

}  // namespace tesmarin
