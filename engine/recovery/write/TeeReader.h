#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/copy/ProgressMeter.h"
#include "engine/recovery/write/PieceReader.h"
#include "engine/sys/ReadAhead.h"
#include "engine/sys/UniqueFd.h"

namespace tesmarin {

// The data pieces of a split as the encoder reads them, copied into the new pieces on the
// way: each range is read from the source (an open descriptor, so a file renamed or
// replaced meanwhile is never read) and the same bytes are written to the piece's working
// file at the same offset. The encoder reads every data byte once, so the pieces end up
// whole and the recovery pieces are coded from exactly the bytes the pieces hold, without
// a second pass over them.
//
// The working files must exist already (empty). They are opened for writing on first use
// and kept open in a bounded cache, since a set may hold far more pieces than a process
// may open; a piece closes as soon as its last byte is written, or when the cache needs
// its place. Every write and every close is checked: a failure throws IoError naming the
// piece. Safe from several threads at once.
class TeeReader : public PieceReader {
 public:
  // source: the split's open source, read at piece * pieceLength; pathOf(k): piece k's
  // working file; openLimit: pieces kept open at most (besides those being written);
  // meter, when given, is told of each piece as it is opened.
  TeeReader(int source, std::string sourcePath, std::uint64_t sourceLength,
            std::uint64_t pieceLength, std::function<std::string(std::int64_t)> pathOf,
            std::size_t openLimit, ProgressMeter* meter = nullptr);
  // Closes what is still open, ignoring failures: the run failed already.
  ~TeeReader() override;

  void Read(std::int64_t piece, std::uint64_t offset, std::span<std::byte> out) override;
  bool Consecutive() const override { return true; }

  // Closes every piece still open, checking each close. Throws IoError.
  void Finish();

 private:
  struct Open {
    UniqueFd fd;
    std::string path;
    int users = 0;         // writes going on now
    bool dropped = false;  // left the cache: the last user closes it
  };

  std::shared_ptr<Open> Acquire(std::int64_t piece);
  // Ends a write of `bytes` to piece; closes the file when the piece is whole or was
  // dropped, checked when the write went well.
  void Release(std::int64_t piece, const std::shared_ptr<Open>& open, std::uint64_t bytes,
               bool wrote);
  void Write(std::int64_t piece, std::uint64_t offset, std::span<const std::byte> bytes);
  std::uint64_t LengthOf(std::int64_t piece) const;
  // Closes a file no one uses; with check, a failed close throws IoError.
  static void CloseFile(Open& open, bool check);

  int source_;
  std::string sourcePath_;
  std::uint64_t sourceLength_;
  std::uint64_t pieceLength_;
  std::function<std::string(std::int64_t)> pathOf_;
  std::size_t openLimit_;
  ProgressMeter* meter_;
  // The source's pieces are read side by side: each is a stream of its own.
  ReadAhead readAhead_;

  std::mutex mutex_;
  using Entry = std::pair<std::int64_t, std::shared_ptr<Open>>;
  std::list<Entry> recent_;  // most recently used first
  std::unordered_map<std::int64_t, std::list<Entry>::iterator> index_;
  std::unordered_map<std::int64_t, std::uint64_t> written_;  // pieces begun, not yet whole
};

}  // namespace tesmarin
