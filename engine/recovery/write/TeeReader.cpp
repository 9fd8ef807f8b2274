/*
 * Each Read fills the caller's buffer from the source and writes the same bytes into their piece
 * files before it returns. Write borrows a file through Acquire, writes without holding the lock
 * and gives it back through Release, so threads can write at once while mutex_ guards the open
 * files, their user counts and the bytes written per piece. Finish closes what is still open and
 * belongs after the last Read.
 */
#include "engine/recovery/write/TeeReader.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/sys/IoError.h"
#include "engine/sys/PositionedIo.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

TeeReader::TeeReader(int source, std::string sourcePath, std::uint64_t sourceLength,
                     std::uint64_t pieceLength, std::function<std::string(std::int64_t)> pathOf,
                     std::size_t openLimit, ProgressMeter* meter)
    : source_(source),
      sourcePath_(std::move(sourcePath)),
      sourceLength_(sourceLength),
      pieceLength_(pieceLength),
      pathOf_(std::move(pathOf)),
      openLimit_(std::max<std::size_t>(openLimit, 1)),
      meter_(meter) {}

TeeReader::~TeeReader() {
  // Files are left here only when Finish did not get through them; close errors are passed over,
  // since a destructor must not throw.
  for (auto& [piece, open] : recent_) open->fd.Reset();
}

std::uint64_t TeeReader::LengthOf(std::int64_t piece) const {
  const std::uint64_t start = static_cast<std::uint64_t>(piece) * pieceLength_;
  // A source of 250 bytes in pieces of 100 gives 100, 100 and 50, then 0 from piece 3 on, where
  // the subtraction would wrap.
  return start >= sourceLength_ ? 0 : std::min(pieceLength_, sourceLength_ - start);
}

void TeeReader::Read(std::int64_t piece, std::uint64_t offset, std::span<std::byte> out) {
  const std::uint64_t start = static_cast<std::uint64_t>(piece) * pieceLength_;
  const std::uint64_t from = start + offset;
  // Never past the length the split planned: bytes the source gained since are no part of
  // the set (the split sees the change afterwards and stops).
  if (from + out.size() > sourceLength_) throw IoError(EIO, sourcePath_);
  readAhead_.Before(source_, piece, from, out.size(), start + LengthOf(piece));
  PositionedIo::ReadExactly(source_, from, out, sourcePath_);
  // A read of several small pieces at once is written piece by piece.
  std::size_t done = 0;
  // Only the first piece starts at the given offset, which must lie within it; with pieces of 100,
  // 120 bytes from offset 50 go as 50 and 70.
  for (std::int64_t k = piece; done < out.size(); ++k, offset = 0) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, LengthOf(k) - offset));
    if (length > 0) Write(k, offset, out.subspan(done, length));
    done += length;
  }
}

void TeeReader::Write(std::int64_t piece, std::uint64_t offset, std::span<const std::byte> bytes) {
  const std::shared_ptr<Open> open = Acquire(piece);
  try {
    PositionedIo::WriteAllPaced(open->fd.Get(), offset, bytes, open->path);
  } catch (...) {
    // Counts no bytes and leaves the close unchecked, so that the write's own error is the one
    // thrown.
    Release(piece, open, 0, false);
    throw;
  }
  Release(piece, open, bytes.size(), true);
}

std::shared_ptr<TeeReader::Open> TeeReader::Acquire(std::int64_t piece) {
  std::lock_guard lock(mutex_);
  if (const auto found = index_.find(piece); found != index_.end()) {
    // Moves the file to the front as the latest used; splice keeps the iterator in index_ valid.
    recent_.splice(recent_.begin(), recent_, found->second);
    ++found->second->second->users;
    return found->second->second;
  }
  // Room first, so that the limit holds even while this one opens.
  while (recent_.size() >= openLimit_) {
    const std::shared_ptr<Open> oldest = recent_.back().second;
    index_.erase(recent_.back().first);
    recent_.pop_back();
    // A writer may still hold this file; the mark then leaves closing it to its last user, in
    // Release.
    oldest->dropped = true;
    if (oldest->users == 0) CloseFile(*oldest, true);
  }
  auto open = std::make_shared<Open>();
  open->path = pathOf_(piece);
  open->fd.Reset(Syscalls::Open(open->path.c_str(), OpenMode::Write));
  if (!open->fd.Valid()) throw IoError(errno, open->path);
  open->users = 1;
  recent_.emplace_front(piece, open);
  index_[piece] = recent_.begin();
  if (meter_ != nullptr) meter_->AtPiece(piece);
  return open;
}

void TeeReader::Release(std::int64_t piece, const std::shared_ptr<Open>& open, std::uint64_t bytes,
                        bool wrote) {
  std::lock_guard lock(mutex_);
  --open->users;
  bool whole = false;
  if (wrote) {
    // Kept apart from the open file, as a piece may be dropped and reopened between writes. Ranges
    // may come in any order but must not overlap: 60 and 40 bytes complete a piece of 100.
    std::uint64_t& written = written_[piece];
    written += bytes;
    whole = written == LengthOf(piece);
    if (whole) written_.erase(piece);
  }
  if (whole && !open->dropped) {
    const auto found = index_.find(piece);
    recent_.erase(found->second);
    index_.erase(found);
    open->dropped = true;
  }
  if (!open->dropped || open->users > 0) return;
  if (whole && LengthOf(piece) >= Syscalls::kEarlyWritebackFrom)
    Syscalls::StartWriteback(open->fd.Get());
  CloseFile(*open, wrote);
}

void TeeReader::Finish() {
  std::lock_guard lock(mutex_);
  while (!recent_.empty()) {
    const std::shared_ptr<Open> open = recent_.front().second;
    index_.erase(recent_.front().first);
    recent_.pop_front();
    open->dropped = true;
    if (open->users == 0) CloseFile(*open, true);
  }
}

void TeeReader::CloseFile(Open& open, bool check) {
  // Close can report a write that failed late, so its result counts unless another error is
  // already on its way.
  if (open.fd.Close() != 0 && check) throw IoError(errno, open.path);
}

}  // namespace tesmarin
