#pragma once

#include <cstddef>
#include <memory>

#include "engine/sys/AlignedBuffer.h"
#include "engine/sys/FileSlot.h"

namespace tesmarin {

// What one copy works on: the whole file (the source of a split, the output of a join),
// the current piece, and the block buffer for the read/write path.
// Each run owns its own; a split that copies pieces side by side gives each worker one.
class TransferState {
 public:
  TransferState() = default;
  TransferState(const TransferState&) = delete;
  TransferState& operator=(const TransferState&) = delete;

  FileSlot WholeFile;
  FileSlot PieceFile;

  // The block buffer, page-aligned (what direct and zero-copy paths like best), made on
  // first use with at least size bytes.
  std::byte* TransferBuf(std::size_t size);

 private:
  std::unique_ptr<AlignedBuffer> buf_;
};

}  // namespace tesmarin
