#include "engine/recovery/check/RecoveryScan.h"

#include <algorithm>
#include <mutex>

#include "engine/api/OperationCancelled.h"
#include "engine/recovery/code/Crc64.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/IoError.h"
#include "engine/sys/ParallelUnits.h"
#include "engine/sys/PositionedIo.h"
#include "engine/sys/ReadAhead.h"
#include "engine/sys/RegularFile.h"
#include "engine/sys/SharedFolder.h"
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
  RecoveryScan scan{set};
  std::vector<std::int64_t> numbers;
  scan.set_.ForEachPresent([](std::int64_t) {}, [&](std::int64_t q) { numbers.push_back(q); });
  if (numbers.empty()) return std::nullopt;
  std::sort(numbers.begin(), numbers.end());
  scan.ReadHeaders(numbers, stop);
  // So many splits' recovery pieces beside one set are no accident: none is evidence.
  if (scan.descriptions_.size() > kMostDescriptions) {
    scan.Disown();
    scan.descriptions_.clear();
    for (Found& found : scan.found_) found.description = -1;
  }
  if (!scan.descriptions_.empty()) scan.Weigh(stop);
  return scan;
}

void RecoveryScan::ReadHeaders(const std::vector<std::int64_t>& numbers,
                               const std::stop_token& stop) {
  // Another user's file in a folder that everyone may write is no evidence of this set:
  // anyone could have put it there, as a copy of ours with its bytes changed.
  const SharedFolder shared = SharedFolder::Of(set_.Folder());
  std::vector<std::byte> bytes(RecoveryHeader::kMaxLength);
  for (const std::int64_t q : numbers) {
    OperationCancelled::ThrowIfRequested(stop);
    Found found;
    found.number = q;
    const std::string path = set_.RecoveryName(q);
    std::optional<RecoveryHeader> header;
    const auto entry = FileQueries::LinkStat(path);
    const bool others = entry && !shared.MayReplace(*entry);
    const RegularFile::Opened opened =
        others ? RegularFile::Opened{} : RegularFile::Open(path, OpenMode::Read);
    if (others) {
      found.standing = Standing::OthersFile;
      found.length = entry->size;
    } else if (opened.notRegular) {
      found.standing = Standing::NotRegular;
    } else if (!opened.fd.Valid()) {
      found.error = opened.err;
    } else if (!shared.MayReplace(opened.facts)) {
      found.standing = Standing::OthersFile;  // put there after the look at its name
    } else {
      found.length = opened.facts.size;
      try {
        const std::size_t got = PositionedIo::ReadUpTo(opened.fd.Get(), 0, bytes, path);
        header = RecoveryHeader::Parse(std::span(bytes).first(got), &found.problem);
      } catch (const IoError&) {
        found.error = EIO;
      }
      if (found.problem == RecoveryHeader::Problem::NewerVersion)
        found.standing = Standing::NewerVersion;
    }
    if (!header && found.problem == RecoveryHeader::Problem::None)
      found.problem = RecoveryHeader::Problem::Damaged;
    if (header) {
      found.claims = header->file;
      const auto same = std::find_if(descriptions_.begin(), descriptions_.end(),
                                     [&](const Candidate& d) { return d.header.SameSet(*header); });
      found.description = static_cast<int>(same - descriptions_.begin());
      if (same == descriptions_.end())
        descriptions_.push_back({*header, *RecoveryLayout::Of(header->parameters)});
    }
    found_.push_back(found);
  }
}

void RecoveryScan::Weigh(const std::stop_token& stop) {
  // What the files there say of each description's claims: its parity cells within its
  // files' lengths, and, from one pass over the folder's names, the data pieces it lacks.
  // (Those there at another length the check sees, in the look it takes at each piece
  // anyway: Choose weighs them.)
  std::vector<bool> held(descriptions_.size(), false);  // by a file of its own number
  for (const Found& found : found_) {
    if (found.description < 0 || found.claims != found.number) continue;
    Candidate& d = descriptions_[static_cast<std::size_t>(found.description)];
    d.parity += CellsWithin(d.layout, d.header.Length(), found.length, found.number);
    held[static_cast<std::size_t>(found.description)] = true;
  }
  std::vector<std::int64_t> present(descriptions_.size(), 0);
  std::vector<bool> lastThere(descriptions_.size(), false);
  std::int64_t looks = 0;
  set_.ForEachPresent([&](std::int64_t k) {
    OperationCancelled::ThrowIfRequestedAt(++looks, stop);
    for (std::size_t i = 0; i < descriptions_.size(); ++i) {
      const RecoveryLayout& layout = descriptions_[i].layout;
      if (k >= layout.DataPieces()) continue;
      ++present[i];
      if (k == layout.DataPieces() - 1) lastThere[i] = true;
    }
  });
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < descriptions_.size(); ++i) {
    Candidate& d = descriptions_[i];
    const RecoveryLayout& layout = d.layout;
    d.missing = layout.DataPieces() - present[i];
    // Each lost piece with bytes needs a parity cell of its own; beyond that, only as many
    // more as a user can be told of: a header that claims a set far larger than the
    // folder holds is no description of it, and nothing is sized by its claim. Only files
    // under their own numbers are evidence: a description that only swapped or renamed
    // files hold vouches for nothing there.
    const bool emptyLastLost = !lastThere[i] && layout.LengthOf(layout.DataPieces() - 1) == 0;
    const auto lacking = static_cast<std::uint64_t>(d.missing - (emptyLastLost ? 1 : 0));
    d.plausible = held[i] && lacking <= d.parity + DamageMap::kMaxListed &&
                  static_cast<std::uint64_t>(d.missing) <= Changeable(layout);
    if (d.plausible && (!best || d.missing < descriptions_[*best].missing)) best = i;
  }
  if (best) {
    Take(*best);
  } else {
    Disown();
  }
}

std::uint64_t RecoveryScan::Changeable(const RecoveryLayout& layout) {
  return (std::uint64_t{layout.ParityRows()} + 1) * layout.Groups() + DamageMap::kMaxListed;
}

void RecoveryScan::Disown() {
  for (Found& found : found_) {
    found.ofSet = false;
    if (found.description >= 0 && found.claims == found.number)
      found.standing = Standing::OtherSplit;
    else if (found.description >= 0)
      found.standing = Standing::Swapped;
  }
}

void RecoveryScan::Take(std::size_t d) {
  const Candidate& taken = descriptions_[d];
  description_ = taken.header;
  layout_ = taken.layout;
  for (Found& found : found_) {
    found.ofSet = false;
    if (found.description < 0) continue;
    if (static_cast<std::size_t>(found.description) != d) {
      found.standing = Standing::OtherSplit;
    } else if (found.claims != found.number) {
      found.standing = Standing::Swapped;
    } else {
      found.standing = Standing::OfSet;
      found.ofSet = true;
    }
  }
}

std::uint64_t RecoveryScan::CellsWithin(const RecoveryLayout& layout, std::size_t header,
                                        std::uint64_t length, std::int64_t file) {
  // The first cell whose record or bytes reach past the end: the records come first, then
  // the payload, each in cell order, so a binary search finds it.
  const std::uint64_t first = layout.FirstCell(file);
  std::uint64_t low = 0;
  std::uint64_t high = layout.CellCount(file);
  while (low < high) {
    const std::uint64_t mid = low + (high - low) / 2;
    const std::uint64_t cell = first + mid;
    const bool whole =
        layout.RecordOffset(cell, header) + layout.RecordSize() <= length &&
        layout.PayloadOffset(cell, header) + layout.StripeWidth(layout.CellAt(cell).stripe) <=
            length;
    if (whole) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

const RecoveryScan::Found* RecoveryScan::FindFile(std::int64_t file) const {
  const auto found = std::lower_bound(found_.begin(), found_.end(), file,
                                      [](const Found& f, std::int64_t n) { return f.number < n; });
  return found != found_.end() && found->number == file ? &*found : nullptr;
}

std::uint64_t RecoveryScan::PayloadOffset(std::uint64_t cell) const {
  return layout_->PayloadOffset(cell, description_->Length());
}

std::optional<RecoveryRecord> RecoveryScan::ReadRecord(std::uint64_t cell, FileCache& files,
                                                       RecordBlock* block) const {
  const RecoveryLayout& layout = *layout_;
  const std::int64_t file = layout.FileOf(cell);
  const Found* found = FindFile(file);
  if (found == nullptr || !found->ofSet) return std::nullopt;
  const std::uint64_t size = layout.RecordSize();
  const std::uint64_t at = layout.RecordOffset(cell, description_->Length());
  if (at + size > found->length) return std::nullopt;
  const auto inBlock = [&] {
    return block != nullptr && block->file == file && at >= block->offset &&
           at + size <= block->offset + block->bytes.size();
  };
  std::vector<std::byte> bytes;
  if (!inBlock()) {
    // A block's worth of records from this one on, or just this one; never the parity
    // bytes after the records, which the check of the pieces does not want.
    const std::uint64_t records = layout.PayloadStart(file, description_->Length());
    const std::uint64_t want = block == nullptr
                                   ? size
                                   : std::min(std::min(found->length, records) - at,
                                              std::max<std::uint64_t>(size, kRecordBlock));
    bytes.resize(static_cast<std::size_t>(want));
    try {
      const auto open = files.Get(set_.RecoveryName(file));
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
    ReadAhead& ahead, Tally& tally, std::uint64_t& stamp, const Options& options) const {
  const RecoveryLayout& layout = *layout_;
  DamageMap::Piece piece;
  piece.number = number;
  const std::uint64_t cells = layout.CellsOf(number);
  const bool joined = options.joined >= 0;
  const std::string path = joined ? options.joinedPath : set_.PieceName(number);
  // Where the piece's bytes start in the file read.
  const std::uint64_t base =
      joined ? static_cast<std::uint64_t>(number) * layout.Params().pieceLength : 0;
  if (joined) {
    piece.length = std::min(layout.LengthOf(number),
                            options.joinedLength - std::min(base, options.joinedLength));
    // The output was just written: its bytes are in the page cache.
    return CheckCells(piece, options.joined, base, path, buffer, files, records, nullptr, tally,
                      options);
  }
  // A FIFO or a device under a piece's name is never waited on: it is no piece.
  const RegularFile::Opened opened = RegularFile::Open(path, OpenMode::Read);
  if (!opened.fd.Valid()) {
    piece.missing = true;
    piece.error = opened.notRegular ? EINVAL : opened.err == ENOENT ? 0 : opened.err;
    if (cells > 0) piece.lost.push_back({0, cells});
    return piece;
  }
  // Advice only, and for long pieces only: it costs a call.
  if (opened.facts.size > kScanBlock) Syscalls::Advise(opened.fd.Get(), 0, 0, Advice::Sequential);
  piece.length = opened.facts.size;
  stamp = opened.facts.Stamp();
  return CheckCells(piece, opened.fd.Get(), 0, path, buffer, files, records, &ahead, tally,
                    options);
}

std::optional<DamageMap::Piece> RecoveryScan::CheckCells(
    DamageMap::Piece& piece, int fd, std::uint64_t base, const std::string& path,
    std::vector<std::byte>& buffer, FileCache& files, RecordBlock& records, ReadAhead* ahead,
    Tally& tally, const Options& options) const {
  const RecoveryLayout& layout = *layout_;
  const std::int64_t number = piece.number;
  const std::uint64_t cells = layout.CellsOf(number);
  const std::uint64_t group = layout.GroupOf(number);
  const unsigned position = layout.PositionOf(number);
  for (std::uint64_t stripe = 0; stripe < cells; ++stripe) {
    OperationCancelled::ThrowIfRequested(options.stop);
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
      ++tally.unverified;
    } else if (record->DataCrc(position) != *crc) {
      AddLost(piece.lost, stripe, stripe + 1);
      piece.contradicted = true;
    } else {
      ++tally.matched;
      tally.matchedBytes += length;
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
      OperationCancelled::ThrowIfRequested(options.stop);
      const auto record = ReadRecord(cell, files, &records[static_cast<std::size_t>(worker)]);
      std::optional<std::uint64_t> crc;
      if (record) {
        try {
          const auto open = files.Get(set_.RecoveryName(number));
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

RecoveryScan::Evidence RecoveryScan::Choose(Options options, ProgressMeter& meter,
                                            std::stop_token stop) {
  const std::uint64_t end = meter.Done() + CheckBytes(options.parity);
  Evidence evidence;
  meter.While(std::move(stop), [&](std::stop_token own) {
    options.stop = std::move(own);
    options.meter = &meter;
    evidence = Choose(options);
  });
  meter.Reach(end);  // lost files were not read, other descriptions read uncounted
  return evidence;
}

RecoveryScan::Evidence RecoveryScan::Choose(const Options& options) {
  Evidence evidence;
  if (!description_) return evidence;
  // The description Find took first (it fits the pieces' lengths best), then the others.
  const auto first = static_cast<std::size_t>(
      std::find_if(descriptions_.begin(), descriptions_.end(),
                   [&](const Candidate& d) { return d.header.SameSet(*description_); }) -
      descriptions_.begin());
  std::vector<std::size_t> order{first};
  for (std::size_t d = 0; d < descriptions_.size(); ++d)
    if (d != first && descriptions_[d].plausible) order.push_back(d);

  // What the checksum list says of a piece, asked once whichever description asks.
  std::vector<std::pair<std::int64_t, bool>> intact;
  const auto listedIntact = [&](std::int64_t k) {
    for (const auto& [piece, answer] : intact)
      if (piece == k) return answer;
    const bool answer = options.intact(k);
    intact.emplace_back(k, answer);
    return answer;
  };
  struct Result {
    std::size_t description;
    DamageMap damage;
    std::uint64_t lost;
  };
  std::optional<Result> best;
  std::vector<std::size_t> tied;
  for (const std::size_t d : order) {
    Take(d);
    Options own = options;
    if (d != first) own.meter = nullptr;  // the bar counts one check
    DamageMap damage = Check(own);
    if (!BorneOut(damage, options.intact ? std::function(listedIntact) : nullptr)) continue;
    const std::uint64_t lost = damage.LostBytes();
    if (best && damage.matchedBytes == best->damage.matchedBytes && lost == best->lost) {
      tied.push_back(d);
    } else if (!best || damage.matchedBytes > best->damage.matchedBytes ||
               (damage.matchedBytes == best->damage.matchedBytes && lost < best->lost)) {
      best.emplace(Result{d, std::move(damage), lost});
      tied.clear();
    }
  }
  if (!best) {
    description_.reset();
    layout_.reset();
    Disown();
    return evidence;
  }
  DropAlike(best->description, best->damage, tied);
  Take(best->description);
  evidence.verdict = tied.empty() ? Evidence::Verdict::Borne : Evidence::Verdict::Ambiguous;
  if (!tied.empty()) {
    tied.push_back(best->description);
    for (const Found& found : found_)
      if (found.description >= 0 &&
          std::find(tied.begin(), tied.end(), static_cast<std::size_t>(found.description)) !=
              tied.end() &&
          evidence.rivals.size() < DamageMap::kMaxListed)
        evidence.rivals.push_back(found.number);
  }
  evidence.damage.emplace(std::move(best->damage));
  return evidence;
}

bool RecoveryScan::BorneOut(const DamageMap& damage,
                            const std::function<bool(std::int64_t)>& listedIntact) const {
  // Some byte there is as its records say, or no byte could be compared at all (every
  // piece lost); and no piece it calls damaged is right by the list.
  const auto contradicted = [](const DamageMap::Piece& p) { return p.contradicted; };
  if (damage.matchedBytes == 0 && std::any_of(damage.pieces.begin(), damage.pieces.end(), contradicted))
    return false;
  if (listedIntact)
    for (const DamageMap::Piece& piece : damage.pieces)
      if (piece.contradicted && listedIntact(piece.number)) return false;
  // A set that lost or changed the length of more than N pieces in every group, and
  // more, is not one this description could have been made for.
  const auto misfits = static_cast<std::uint64_t>(
      std::count_if(damage.pieces.begin(), damage.pieces.end(), [&](const DamageMap::Piece& p) {
        return p.missing || p.length != layout_->LengthOf(p.number);
      }));
  return misfits <= Changeable(*layout_);
}

void RecoveryScan::DropAlike(std::size_t best, const DamageMap& damage,
                             std::vector<std::size_t>& tied) {
  // Splits of the same bytes (a source split twice) fit the data equally well, and rebuild
  // it alike: two that agree on the CRC of every lost cell are no choice at all.
  if (tied.empty()) return;
  Take(best);
  const auto crcs = LostCrcs(damage);
  const RecoveryLayout::Parameters& params = descriptions_[best].layout.Params();
  std::erase_if(tied, [&](std::size_t d) {
    if (!crcs || !(descriptions_[d].layout.Params() == params)) return false;
    Take(d);
    return LostCrcs(damage) == crcs;
  });
}

std::optional<std::vector<std::uint64_t>> RecoveryScan::LostCrcs(const DamageMap& damage) const {
  // Only as many as a rebuild could ever make: more lost cells than that are beyond
  // repair whichever description is taken.
  constexpr std::uint64_t kMostCompared = 4096;
  const RecoveryLayout& layout = *layout_;
  FileCache files(kOpenFiles);
  std::vector<std::uint64_t> crcs;
  for (const DamageMap::Piece& piece : damage.pieces)
    for (const DamageMap::Run& run : piece.lost)
      for (std::uint64_t stripe = run.first; stripe < run.end; ++stripe) {
        if (crcs.size() == kMostCompared) return std::nullopt;
        std::optional<RecoveryRecord> record;
        for (unsigned r = 0; r < layout.ParityRows() && !record; ++r)
          record = ReadRecord(layout.CellIndex(r, stripe, layout.GroupOf(piece.number)), files);
        if (!record) return std::nullopt;
        crcs.push_back(record->DataCrc(layout.PositionOf(piece.number)));
      }
  return crcs;
}

DamageMap RecoveryScan::Check(const Options& options) const {
  DamageMap map(*layout_);
  FileCache files(kOpenFiles);
  const std::uint64_t availableParity = CheckFiles(map, files);
  const std::optional<std::vector<bool>> there = PiecesThere(map, availableParity);
  if (!there) return map;
  CheckData(map, *there, files, options);
  if (options.parity) CheckParity(map, files, options);
  return map;
}

std::uint64_t RecoveryScan::CheckFiles(DamageMap& map, FileCache& files) const {
  // A short one loses every cell whose record or bytes it lacks.
  const RecoveryLayout& layout = *layout_;
  const std::size_t header = description_->Length();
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
      const std::uint64_t low = CellsWithin(layout, header, found.length, found.number);
      if (low < count) file.lost.push_back({first + low, first + count});
      availableParity += low;
      // The records are read a block at a time while the pieces are checked, each block
      // a seek away from them on a rotating disk: they are few, so all of them come first.
      try {
        const auto open = files.Get(set_.RecoveryName(found.number));
        ReadAhead::AdviseKernel(open->Fd(), 0,
                                std::min(found.length, layout.PayloadStart(found.number, header)));
      } catch (const IoError&) {
        // Read as the check comes to them, and found unreadable then.
      }
    }
    map.files.push_back(std::move(file));
  }
  return availableParity;
}

std::optional<std::vector<bool>> RecoveryScan::PiecesThere(DamageMap& map,
                                                           std::uint64_t availableParity) const {
  // First counted, so that a header claiming more pieces than the recovery files could
  // ever rebuild costs no more than that.
  const RecoveryLayout& layout = *layout_;
  const std::int64_t pieces = layout.DataPieces();
  std::int64_t present = 0;
  set_.ForEachPresent(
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
    return std::nullopt;
  }
  std::vector<bool> there(static_cast<std::size_t>(pieces), false);
  set_.ForEachPresent(
      [&](std::int64_t k) {
        if (k < pieces) there[static_cast<std::size_t>(k)] = true;
      },
      [](std::int64_t) {});
  return there;
}

void RecoveryScan::CheckData(DamageMap& map, const std::vector<bool>& there, FileCache& files,
                             const Options& options) const {
  const RecoveryLayout& layout = *layout_;
  const std::int64_t pieces = layout.DataPieces();
  // Each piece's own element, set by whichever thread checks it.
  if (options.joined < 0) map.stamps.assign(static_cast<std::size_t>(pieces), 0);
  const int threads = std::max(1, options.threads);
  std::mutex mutex;
  Tally total;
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
    Tally tally;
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
                                  ahead, tally, stamp, options))
        found.push_back(std::move(*piece));
    }
    std::lock_guard lock(mutex);
    total.unverified += tally.unverified;
    total.matched += tally.matched;
    total.matchedBytes += tally.matchedBytes;
    for (auto& piece : found) map.pieces.push_back(std::move(piece));
  });
  std::sort(
      map.pieces.begin(), map.pieces.end(),
      [](const DamageMap::Piece& a, const DamageMap::Piece& b) { return a.number < b.number; });
  // A piece that vanished between the count and its check is missing too.
  map.missing = std::count_if(map.pieces.begin(), map.pieces.end(),
                              [](const DamageMap::Piece& p) { return p.missing; });
  map.unverified = total.unverified;
  map.matched = total.matched;
  map.matchedBytes = total.matchedBytes;
}

}  // namespace tesmarin
