#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FileSlot.h"

namespace tesmarin {

// What a split or a join works on: the whole file (the source of a split, the output of
// a join), the current piece, the piece counter, and the block buffer with the counts of
// the last block moved through it. The front end that runs the operations owns one and
// lends it to one operation at a time.
class TransferState {
 public:
  TransferState() = default;
  TransferState(const TransferState&) = delete;
  TransferState& operator=(const TransferState&) = delete;

  FileSlot WholeFile;
  FileSlot PieceFile;
  std::int64_t PieceNo = 0;
  std::int64_t NumRead = 0;
  std::int64_t NumWritten = 0;

  // The block buffer, page-aligned (what direct and zero-copy paths like best), made
  // on first use with at least size bytes and kept for later operations.
  std::byte* TransferBuf(std::size_t size);
  std::size_t TransferBufSize() const { return bufSize_; }

  bool AllClosed() const { return !WholeFile.IsOpen() && !PieceFile.IsOpen(); }
  void CloseAllQuietly() noexcept;

 private:
  struct FreeDeleter {
    void operator()(std::byte* p) const noexcept;
  };
  std::unique_ptr<std::byte, FreeDeleter> buf_;
  std::size_t bufSize_ = 0;
};

}  // namespace tesmarin
