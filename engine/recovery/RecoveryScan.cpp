#include "engine/recovery/RecoveryScan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "engine/api/OperationCancelled.h"
#include "engine/recovery/Crc64.h"
#include "engine/recovery/ParallelUnits.h"
#include "engine/recovery/PositionedIo.h"
#include "engine/sys/FileSlot.h"
#include "engine/sys/IoError.h"
#include "engine/sys/ReadAhead.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

// Cells are read and checked in blocks of at most this: a read large enough that the
// system calls cost little, small enough that the CRC finds it in the core's cache (with
// 1 MiB, a check of 1 GiB took 0.21 s here, with 256 KiB 0.12 s).
constexpr std::size_t kScanBlock = std::size_t{256} << 10;
// Pieces checked per unit of work: as many as make about this many bytes, at most 16, so
// that large pieces spread over the threads and small ones cost few hand-overs.
constexpr std::uint64_t kUnitBytes = std::uint64_t{64} << 10;
constexpr std::uint64_t kMostPiecesPerUnit = 16;
// Parity cells checked per unit of work.
constexpr std::uint64_t kCellsPerUnit = 64;
// Records read at once by a check in piece order (32 records of the widest groups).
constexpr std::uint64_t kRecordBlock = std::uint64_t{64} << 10;
// Recovery files kept open by a check or a rebuild.
constexpr std::size_t kOpenFiles = 64;

// Adds a lost stripe or cell to runs kept in ascending order.
void AddLost(std::vector<DamageMap::Run>& runs, std::uint64_t first, std::uint64_t end) {
  if (!runs.empty() && runs.back().end == first) {
    runs.back().end = end;
  } else {
    runs.push_back({first, end});
  }
}

// A file read from start to end as one of several side by side: its reads are told to
// the read-ahead first, as stream `number`, whose bytes end at `end`. No read-ahead: the
// bytes are in the page cache already.
struct Stream {
  ReadAhead* ahead;
  std::int64_t number;
  std::uint64_t end;
};

// The CRC of bytes [offset, offset + length) of fd, or nothing when they cannot all be read.
std::optional<std::uint64_t> CrcOf(int fd, std::uint64_t offset, std::uint64_t length,
                                   std::vector<std::byte>& buffer, const std::string& path,
                                   ProgressMeter* meter, const Stream& stream) {
  std::uint64_t crc = 0;
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t part =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    if (stream.ahead != nullptr)
      stream.ahead->Before(fd, stream.number, offset + done, part, stream.end);
    try {
      PositionedIo::ReadExactly(fd, offset + done, std::span(buffer).first(part), path);
    } catch (const IoError&) {
      return std::nullopt;
    }
    crc = Crc64::Extend(crc, std::span(buffer).first(part));
    done += part;
    if (meter != nullptr) meter->Add(part);
  }
  return crc;
}

}  // namespace

std::optional<RecoveryScan> RecoveryScan::Find(const PieceSet& set, std::stop_token stop) {
  RecoveryScan scan{RecoveryNames(set)};
  std::vector<std::int64_t> numbers;
  scan.names_.ForEachPresent([](std::int64_t) {}, [&](std::int64_t q) { numbers.push_back(q); });
  if (numbers.empty()) return std::nullopt;
  std::sort(numbers.begin(), numbers.end());

  std::vector<std::optional<RecoveryHeader>> headers;
  std::vector<std::byte> bytes(RecoveryHeader::kMaxLength);
  for (const std::int64_t q : numbers) {
    if (stop.stop_requested()) throw OperationCancelled();
    Found found;
    found.number = q;
    std::optional<RecoveryHeader> header;
    const std::string path = scan.names_.NameOf(q);
    const int fd = Syscalls::Open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      found.error = errno;
    } else {
      try {
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw IoError(errno, path);
        found.length = static_cast<std::uint64_t>(st.st_size);
        const std::size_t got = PositionedIo::ReadUpTo(fd, 0, bytes, path);
        header = RecoveryHeader::Parse(std::span(bytes).first(got), &found.problem);
      } catch (const IoError&) {
        found.error = EIO;
      }
      Syscalls::Close(fd);
    }
    if (found.error != 0) found.problem = RecoveryHeader::Problem::Damaged;
    scan.found_.push_back(found);
    headers.push_back(std::move(header));
  }

  // The description most files agree on; of as many, the first one met.
  std::size_t best = headers.size();
  std::size_t bestCount = 0;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (!headers[i]) continue;
    std::size_t count = 0;
    for (const auto& other : headers) count += other && other->SameSet(*headers[i]);
    if (count > bestCount) {
      best = i;
      bestCount = count;
    }
  }
  if (best < headers.size()) {
    scan.description_ = headers[best];
    scan.layout_ = RecoveryLayout::Of(scan.description_->parameters);
    for (std::size_t i = 0; i < headers.size(); ++i)
      scan.found_[i].ofSet = headers[i] && headers[i]->SameSet(*scan.description_) &&
                             headers[i]->file == scan.found_[i].number;
  }
  return scan;
}

const RecoveryScan::Found* RecoveryScan::FindFile(std::int64_t file) const {
  const auto found = std::lower_bound(found_.begin(), found_.end(), file,
                                      [](const Found& f, std::int64_t n) { return f.number < n; });
  return found != found_.end() && found->number == file ? &*found : nullptr;
}

bool RecoveryScan::Usable(std::int64_t file) const {
  const Found* found = FindFile(file);
  return found != nullptr && found->ofSet;
}

std::uint64_t RecoveryScan::PayloadOffset(std::uint64_t cell) const {
  const RecoveryLayout& layout = *layout_;
  const std::int64_t file = layout.FileOf(cell);
  return description_->Length() + layout.CellCount(file) * layout.RecordSize() +
         layout.PayloadBefore(cell);
}

std::optional<RecoveryRecord> RecoveryScan::ReadRecord(std::uint64_t cell, FileCache& files,
                                                       RecordBlock* block) const {
  const RecoveryLayout& layout = *layout_;
  const std::int64_t file = layout.FileOf(cell);
  const Found* found = FindFile(file);
  if (found == nullptr || !found->ofSet) return std::nullopt;
  const std::uint64_t size = layout.RecordSize();
  const std::uint64_t at = description_->Length() + (cell - layout.FirstCell(file)) * size;
  if (at + size > found->length) return std::nullopt;
  const auto inBlock = [&] {
    return block != nullptr && block->file == file && at >= block->offset &&
           at + size <= block->offset + block->bytes.size();
  };
  std::vector<std::byte> bytes;
  if (!inBlock()) {
    // A block's worth of records from this one on, or just this one; never the parity
    // bytes after the records, which the check of the pieces does not want.
    const std::uint64_t records = description_->Length() + layout.CellCount(file) * size;
    const std::uint64_t want = block == nullptr
                                   ? size
                                   : std::min(std::min(found->length, records) - at,
                                              std::max<std::uint64_t>(size, kRecordBlock));
    bytes.resize(static_cast<std::size_t>(want));
    try {
      const auto open = files.Get(names_.NameOf(file));
      PositionedIo::ReadExactly(open->Fd(), at, bytes, open->Path());
    } catch (const IoError&) {
      if (block != nullptr) block->file = -1;
      return std::nullopt;
    }
    if (block == nullptr) return RecoveryRecord::Read(cell, bytes, layout.GroupWidth());
    block->file = file;
    block->offset = at;
    block->bytes = std::move(bytes);
  }
  return RecoveryRecord::Read(
      cell, std::span(block->bytes).subspan(static_cast<std::size_t>(at - block->offset), size),
      layout.GroupWidth());
}

std::optional<DamageMap::Piece> RecoveryScan::CheckPiece(
    std::int64_t number, std::vector<std::byte>& buffer, FileCache& files, RecordBlock& records,
    ReadAhead& ahead, std::uint64_t& unverified, std::uint64_t& matched, std::uint64_t& stamp,
    const Options& options) const {
  const RecoveryLayout& layout = *layout_;
  DamageMap::Piece piece;
  piece.number = number;
  const std::uint64_t cells = layout.CellsOf(number);
  const bool joined = options.joined >= 0;
  const std::string path = joined ? options.joinedPath : names_.Set().PieceName(number);
  // Where the piece's bytes start in the file read.
  const std::uint64_t base =
      joined ? static_cast<std::uint64_t>(number) * layout.Params().pieceLength : 0;
  if (joined) {
    piece.length = std::min(layout.LengthOf(number),
                            options.joinedLength - std::min(base, options.joinedLength));
    // The output was just written: its bytes are in the page cache.
    return CheckCells(piece, options.joined, base, path, buffer, files, records, nullptr,
                      unverified, matched, options);
  }
  const int fd = Syscalls::Open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    piece.missing = true;
    piece.error = errno == ENOENT ? 0 : errno;
    if (cells > 0) piece.lost.push_back({0, cells});
    return piece;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    piece.missing = true;
    piece.error = errno;
    Syscalls::Close(fd);
    if (cells > 0) piece.lost.push_back({0, cells});
    return piece;
  }
  // Advice only, and for long pieces only: it costs a call.
  if (st.st_size > static_cast<off_t>(kScanBlock)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  piece.length = static_cast<std::uint64_t>(st.st_size);
  stamp = FileSlot::Stamp(st);
  try {
    auto result = CheckCells(piece, fd, 0, path, buffer, files, records, &ahead, unverified,
                             matched, options);
    Syscalls::Close(fd);
    return result;
  } catch (...) {
    Syscalls::Close(fd);
    throw;
  }
}

std::optional<DamageMap::Piece> RecoveryScan::CheckCells(
    DamageMap::Piece& piece, int fd, std::uint64_t base, const std::string& path,
    std::vector<std::byte>& buffer, FileCache& files, RecordBlock& records, ReadAhead* ahead,
    std::uint64_t& unverified, std::uint64_t& matched, const Options& options) const {
  const RecoveryLayout& layout = *layout_;
  const std::int64_t number = piece.number;
  const std::uint64_t cells = layout.CellsOf(number);
  const std::uint64_t group = layout.GroupOf(number);
  const unsigned position = layout.PositionOf(number);
  for (std::uint64_t stripe = 0; stripe < cells; ++stripe) {
    if (options.stop.stop_requested()) throw OperationCancelled();
    const std::uint64_t start = layout.StripeStart(stripe);
    const std::uint64_t length = layout.DataCellLength(number, stripe);
    if (start + length > piece.length) {
      AddLost(piece.lost, stripe, cells);
      break;
    }
    const auto crc = CrcOf(fd, base + start, length, buffer, path, options.meter,
                           {ahead, number, base + piece.length});
    if (!crc) {
      AddLost(piece.lost, stripe, stripe + 1);
      continue;
    }
    std::optional<RecoveryRecord> record;
    for (unsigned r = 0; r < layout.ParityRows() && !record; ++r)
      record = ReadRecord(layout.CellIndex(r, stripe, group), files, &records);
    if (!record) {
      ++unverified;
    } else if (record->DataCrc(position) != *crc) {
      AddLost(piece.lost, stripe, stripe + 1);
    } else {
      ++matched;
    }
  }
  if (piece.lost.empty() && piece.length == layout.LengthOf(number)) return std::nullopt;
  return piece;
}

void RecoveryScan::CheckParity(DamageMap& map, FileCache& files, const Options& options) const {
  const RecoveryLayout& layout = *layout_;
  // Units: runs of cells of one usable file, up to the first cell already known lost
  // (every cell after it is lost too: it lies past the file's end).
  struct Span {
    std::size_t file;  // index into map.files
    std::uint64_t first;
    std::uint64_t end;
  };
  std::vector<Span> spans;
  for (std::size_t f = 0; f < map.files.size(); ++f) {
    const DamageMap::File& file = map.files[f];
    if (file.state != DamageMap::FileState::Usable) continue;
    const std::uint64_t first = layout.FirstCell(file.number);
    const std::uint64_t end =
        file.lost.empty() ? first + layout.CellCount(file.number) : file.lost.front().first;
    for (std::uint64_t at = first; at < end; at += kCellsPerUnit)
      spans.push_back({f, at, std::min(end, at + kCellsPerUnit)});
  }
  std::mutex mutex;
  std::vector<std::vector<std::uint64_t>> lost(map.files.size());
  const int threads = std::max(1, options.threads);
  std::vector<std::vector<std::byte>> buffers(static_cast<std::size_t>(threads));
  std::vector<RecordBlock> records(static_cast<std::size_t>(threads));
  ReadAhead ahead;
  ParallelUnits::Run(spans.size(), threads, options.stop, [&](std::uint64_t unit, int worker) {
    const Span& span = spans[unit];
    std::vector<std::byte>& buffer = buffers[static_cast<std::size_t>(worker)];
    buffer.resize(kScanBlock);
    const DamageMap::File& file = map.files[span.file];
    const std::int64_t number = file.number;
    std::vector<std::uint64_t> bad;
    for (std::uint64_t cell = span.first; cell < span.end; ++cell) {
      if (options.stop.stop_requested()) throw OperationCancelled();
      const auto record = ReadRecord(cell, files, &records[static_cast<std::size_t>(worker)]);
      std::optional<std::uint64_t> crc;
      if (record) {
        try {
          const auto open = files.Get(names_.NameOf(number));
          crc =
              CrcOf(open->Fd(), PayloadOffset(cell), layout.StripeWidth(layout.CellAt(cell).stripe),
                    buffer, open->Path(), options.meter, {&ahead, number, file.length});
        } catch (const IoError&) {
        }
      }
      if (!record || !crc || *crc != record->ParityCrc()) bad.push_back(cell);
    }
    std::lock_guard lock(mutex);
    lost[span.file].insert(lost[span.file].end(), bad.begin(), bad.end());
  });
  for (std::size_t f = 0; f < map.files.size(); ++f) {
    if (lost[f].empty()) continue;
    std::sort(lost[f].begin(), lost[f].end());
    std::vector<DamageMap::Run> runs;
    for (const std::uint64_t cell : lost[f]) AddLost(runs, cell, cell + 1);
    for (const DamageMap::Run& run : map.files[f].lost) AddLost(runs, run.first, run.end);
    map.files[f].lost = std::move(runs);
  }
}

std::uint64_t RecoveryScan::CheckBytes(bool parity) const {
  const RecoveryLayout& layout = *layout_;
  std::uint64_t bytes = layout.Params().sourceLength;
  if (parity)
    for (std::int64_t q = 0; q < layout.Files(); ++q) bytes += layout.PayloadLength(q);
  return bytes;
}

DamageMap RecoveryScan::Check(Options options, ProgressMeter& meter, std::stop_token stop) const {
  const std::uint64_t start = meter.Done();
  options.meter = &meter;
  DamageMap damage(*layout_);
  meter.While(std::move(stop), [&](std::stop_token own) {
    options.stop = std::move(own);
    damage = Check(options);
  });
  // The end of what was there to read: a run plans its check without the files that its
  // glance found missing or short.
  meter.Reach(start + meter.Counted(CheckBytes(options.parity) - damage.Unread(options.parity)));
  return damage;
}

DamageMap RecoveryScan::Check(const Options& options) const {
  const RecoveryLayout& layout = *layout_;
  DamageMap map(layout);
  const std::size_t header = description_->Length();
  FileCache files(kOpenFiles);

  // The recovery files: a short one loses every cell whose record or bytes it lacks.
  std::uint64_t availableParity = 0;
  for (const Found& found : found_) {
    if (found.number >= layout.Files()) {
      if (map.strayFiles.size() < DamageMap::kMaxListed) map.strayFiles.push_back(found.number);
      continue;
    }
    DamageMap::File file;
    file.number = found.number;
    file.length = found.length;
    file.state = found.ofSet ? DamageMap::FileState::Usable : DamageMap::FileState::Unusable;
    if (found.ofSet) {
      file.expected = layout.FileLength(found.number, header);
      const std::uint64_t first = layout.FirstCell(found.number);
      const std::uint64_t count = layout.CellCount(found.number);
      // The first cell whose record or bytes reach past the end.
      std::uint64_t low = 0;
      std::uint64_t high = count;
      while (low < high) {
        const std::uint64_t mid = low + (high - low) / 2;
        const std::uint64_t cell = first + mid;
        const bool whole =
            header + (mid + 1) * layout.RecordSize() <= found.length &&
            PayloadOffset(cell) + layout.StripeWidth(layout.CellAt(cell).stripe) <= found.length;
        if (whole) {
          low = mid + 1;
        } else {
          high = mid;
        }
      }
      if (low < count) file.lost.push_back({first + low, first + count});
      availableParity += low;
      // The records are read a block at a time while the pieces are checked, each block
      // a seek away from them on a rotating disk: they are few, so all of them come first.
      try {
        const auto open = files.Get(names_.NameOf(found.number));
        ReadAhead::AdviseKernel(open->Fd(), 0,
                                std::min(found.length, header + count * layout.RecordSize()));
      } catch (const IoError&) {
        // Read as the check comes to them, and found unreadable then.
      }
    }
    map.files.push_back(std::move(file));
  }

  // The data pieces: first counted, so that a header claiming more pieces than the
  // recovery files could ever rebuild costs no more than that.
  const std::int64_t pieces = layout.DataPieces();
  std::int64_t present = 0;
  names_.ForEachPresent(
      [&](std::int64_t k) {
        if (k < pieces) {
          ++present;
        } else if (map.strayPieces.size() < DamageMap::kMaxListed) {
          map.strayPieces.push_back(k);
        }
      },
      [](std::int64_t) {});
  std::sort(map.strayPieces.begin(), map.strayPieces.end());
  map.missing = pieces - present;
  // Each missing piece with bytes needs a parity cell of its own: beyond that, only so
  // many more are listed as the user can be told of.
  const bool emptyLast = layout.LengthOf(pieces - 1) == 0;
  if (static_cast<std::uint64_t>(map.missing) >
      availableParity + (emptyLast ? 1 : 0) + DamageMap::kMaxListed) {
    map.missingListed = false;
    return map;
  }
  std::vector<bool> there(static_cast<std::size_t>(pieces), false);
  names_.ForEachPresent(
      [&](std::int64_t k) {
        if (k < pieces) there[static_cast<std::size_t>(k)] = true;
      },
      [](std::int64_t) {});

  // Each piece's own element, set by whichever thread checks it.
  if (options.joined < 0) map.stamps.assign(static_cast<std::size_t>(pieces), 0);
  const int threads = std::max(1, options.threads);
  std::mutex mutex;
  std::uint64_t unverified = 0;
  std::uint64_t matched = 0;
  std::vector<std::vector<std::byte>> buffers(static_cast<std::size_t>(threads));
  std::vector<RecordBlock> records(static_cast<std::size_t>(threads));
  const std::uint64_t perUnit =
      std::clamp<std::uint64_t>(kUnitBytes / layout.Params().pieceLength, 1, kMostPiecesPerUnit);
  const std::uint64_t units = (static_cast<std::uint64_t>(pieces) + perUnit - 1) / perUnit;
  ReadAhead ahead;
  ParallelUnits::Run(units, threads, options.stop, [&](std::uint64_t unit, int worker) {
    std::vector<std::byte>& buffer = buffers[static_cast<std::size_t>(worker)];
    buffer.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kScanBlock, layout.CellWidth())));
    std::vector<DamageMap::Piece> found;
    std::uint64_t unsure = 0;
    std::uint64_t right = 0;
    const std::int64_t end =
        std::min<std::int64_t>(pieces, static_cast<std::int64_t>((unit + 1) * perUnit));
    for (auto k = static_cast<std::int64_t>(unit * perUnit); k < end; ++k) {
      if (!there[static_cast<std::size_t>(k)] && options.joined < 0) {
        DamageMap::Piece piece;
        piece.number = k;
        piece.missing = true;
        if (layout.CellsOf(k) > 0) piece.lost.push_back({0, layout.CellsOf(k)});
        found.push_back(std::move(piece));
        continue;
      }
      std::uint64_t joined = 0;  // a joined output's stamp says nothing of the pieces
      std::uint64_t& stamp = map.stamps.empty() ? joined : map.stamps[static_cast<std::size_t>(k)];
      if (auto piece = CheckPiece(k, buffer, files, records[static_cast<std::size_t>(worker)],
                                  ahead, unsure, right, stamp, options))
        found.push_back(std::move(*piece));
    }
    std::lock_guard lock(mutex);
    unverified += unsure;
    matched += right;
    for (auto& piece : found) map.pieces.push_back(std::move(piece));
  });
  std::sort(
      map.pieces.begin(), map.pieces.end(),
      [](const DamageMap::Piece& a, const DamageMap::Piece& b) { return a.number < b.number; });
  // A piece that vanished between the count and its check is missing too.
  map.missing = std::count_if(map.pieces.begin(), map.pieces.end(),
                              [](const DamageMap::Piece& p) { return p.missing; });
  map.unverified = unverified;
  map.matched = matched;

  if (options.parity) CheckParity(map, files, options);
  return map;
}

}  // namespace tesmarin
