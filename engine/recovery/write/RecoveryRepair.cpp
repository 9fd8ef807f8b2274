/*
 * Writes replacement files in a fixed order. Run refuses a set beyond repair, then creates each
 * new data piece and has CopyKept fill in the bytes that were right; after that RecoveryRebuilder
 * puts the lost cells into the same slots. Only then does RecoveryEncoder code new recovery files,
 * because it reads the repaired pieces back by path and they must be complete by then. The vectors
 * slots, numbers and paths share one index, which ties a piece number to its file.
 */
#include "engine/recovery/write/RecoveryRepair.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/api/OperationCancelled.h"
#include "engine/recovery/write/PieceChanged.h"
#include "engine/recovery/write/PieceFileReader.h"
#include "engine/recovery/write/RecoveryEncoder.h"
#include "engine/recovery/write/RecoveryRebuilder.h"
#include "engine/recovery/write/RecoveryShortfall.h"
#include "engine/sys/FileCache.h"
#include "engine/sys/IoError.h"
#include "engine/sys/OrderedWrites.h"
#include "engine/sys/PositionedIo.h"
#include "engine/sys/RegularFile.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

// Copies [offset, offset + length) of one file to the same place of another: in the
// kernel where it can, else through a buffer.
void CopyRange(int from, const std::string& fromPath, int to, const std::string& toPath,
               std::uint64_t offset, std::uint64_t length, const std::stop_token& stop) {
  // Stays true until the kernel refuses once; the rest of the range then goes through the buffer,
  // which gets its memory only at that point.
  bool kernel = true;
  std::vector<std::byte> buffer;
  while (length > 0) {
    OperationCancelled::ThrowIfRequested(stop);
    // At most 64 MiB a turn, so that a stop is noticed in between: 150 MiB goes as 64, 64 and 22
    // when the kernel copies each part whole.
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(length, 64 * kBlock));
    if (kernel) {
      std::uint64_t in = offset;
      std::uint64_t out = offset;
      const std::int64_t copied = Syscalls::CopyFileRange(from, in, to, out, part);
      if (copied > 0) {
        offset += static_cast<std::uint64_t>(copied);
        length -= static_cast<std::uint64_t>(copied);
        continue;
      }
      if (copied == 0) throw IoError(EIO, fromPath);  // the old piece shrank meanwhile
      // These errors mean that the kernel cannot copy between these two files, not that the data
      // is bad. The refused call moved nothing, so the buffer takes over at the same offset.
      if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS)
        throw IoError(errno, fromPath);
      kernel = false;
    }
    buffer.resize(kBlock);
    const std::size_t chunk = std::min<std::size_t>(part, kBlock);
    PositionedIo::ReadExactly(from, offset, std::span(buffer).first(chunk), fromPath);
    PositionedIo::WriteAll(to, offset, std::span(buffer).first(chunk), toPath);
    offset += chunk;
    length -= chunk;
  }
}

}  // namespace

RecoveryRepair::RecoveryRepair(const RecoveryScan& scan, const DamageMap& damage, Options options)
    : scan_(scan), damage_(damage), options_(options) {}

void RecoveryRepair::CopyKept(const DamageMap::Piece& piece, FileSlot& to) {
  // Without an old piece there is nothing to keep; whatever bytes the new one needs are left to
  // the rebuilder.
  if (piece.missing) return;
  const std::string path = scan_.Set().PieceName(piece.number);
  const RegularFile::Opened opened = RegularFile::Open(path, OpenMode::Read);
  if (!opened.fd.Valid()) throw IoError(opened.notRegular ? EINVAL : opened.err, path);
  const int from = opened.fd.Get();
  // What is copied must be what the check read: the piece as it was then, before the
  // copy and after it.
  const auto unchanged = [&] {
    FileFacts now;
    // Asked of the descriptor, not the path, so that it judges the very file being copied even if
    // another has taken its name.
    if (Syscalls::Status(from, now) != 0) throw IoError(errno, path);
    if (!damage_.AsChecked(piece.number, now)) throw PieceChanged(piece.number);
  };
  unchanged();
  for (const DamageMap::Run& range : damage_.KeptBytes(piece.number)) {
    CopyRange(from, path, to.Fd(), to.Path(), range.first, range.end - range.first, options_.stop);
    if (options_.meter != nullptr)
      options_.meter->Add(ProgressMeter::Work::Medium, range.end - range.first);
  }
  unchanged();
}

void RecoveryRepair::Run(RepairOutput& output) {
  // Comes before the first CreatePiece, so that a set already known to be beyond repair gets no
  // new files.
  const auto verdict = damage_.Assess();
  if (!verdict.rebuildable) throw RecoveryShortfall(verdict.beyondRepair);
  const RecoveryLayout& layout = scan_.Layout();

  // New data pieces: what was right, copied; then what was lost, rebuilt into them.
  std::vector<FileSlot*> slots;
  // Searched by lower_bound further down, so damage_.pieces must be in ascending order of number.
  std::vector<std::int64_t> numbers;
  for (const DamageMap::Piece& piece : damage_.pieces) {
    FileSlot& slot = output.CreatePiece(piece.number);
    if (options_.ordered)
      OrderedWrites::Fill(slot.Fd(), layout.LengthOf(piece.number), slot.Path(), options_.stop);
    slots.push_back(&slot);
    numbers.push_back(piece.number);
    CopyKept(piece, slot);
  }
  struct IntoPieces : RebuildSink {
    const std::vector<std::int64_t>& numbers;
    const std::vector<FileSlot*>& slots;
    ProgressMeter* meter;
    IntoPieces(const std::vector<std::int64_t>& n, const std::vector<FileSlot*>& s,
               ProgressMeter* m)
        : numbers(n), slots(s), meter(m) {}
    void Rebuilt(std::int64_t piece, std::uint64_t offset,
                 std::span<const std::byte> bytes) override {
      // Relies on being handed only pieces listed in numbers, as a miss is not tested for: with 3,
      // 7 and 9 listed, piece 7 gives index 1.
      const auto at = std::lower_bound(numbers.begin(), numbers.end(), piece) - numbers.begin();
      FileSlot& slot = *slots[static_cast<std::size_t>(at)];
      PositionedIo::WriteAll(slot.Fd(), offset, bytes, slot.Path());
      if (meter != nullptr) meter->Add(ProgressMeter::Work::Medium, bytes.size());
    }
  } sink(numbers, slots, options_.meter);
  RecoveryRebuilder rebuilder(scan_, damage_, options_);
  rebuilder.Run(sink);
  std::vector<std::string> paths;
  // The path is taken before PieceFinished, which gives the slot back to the caller.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    paths.push_back(slots[i]->Path());
    output.PieceFinished(numbers[i]);
  }

  // New recovery files, coded from the repaired data.
  const std::vector<std::int64_t> rewrite = damage_.FilesToRewrite();
  if (rewrite.empty()) return;
  // Room for the files of one group and 8 more, up to 320: a width of 100 gives 108.
  FileCache files(std::min<std::size_t>(layout.GroupWidth() + 8, 320));
  PieceFileReader reader(
      [&](std::int64_t piece) {
        // With 3 and 7 repaired, piece 7 is read from its new file; piece 5 also lands on 7,
        // differs from it, and so is read from the set.
        const auto at = std::lower_bound(numbers.begin(), numbers.end(), piece);
        if (at != numbers.end() && *at == piece)
          return paths[static_cast<std::size_t>(at - numbers.begin())];
        return scan_.Set().PieceName(piece);
      },
      [&](std::int64_t piece) { return layout.LengthOf(piece); }, files);
  RecoveryEncoder encoder(scan_.Description(), options_);
  encoder.Run(reader, output, rewrite);
}

}  // namespace tesmarin
