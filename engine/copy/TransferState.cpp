/*
 * Keeps one block buffer for reuse, replacing it only when a larger one is needed.
 */
#include "engine/copy/TransferState.h"

#include "engine/sys/Syscalls.h"

namespace tesmarin {

std::byte* TransferState::TransferBuf(std::size_t size) {
  if (!buf_ || size > buf_->Size()) {
    const std::size_t page = Syscalls::PageSize();
    // Destroys the old buffer, so earlier pointers dangle; with 4096-byte pages, 5000 rounds up to
    // 8192.
    buf_ = std::make_unique<AlignedBuffer>((size + page - 1) / page * page, page);
  }
  return buf_->Data();
}

}  // namespace tesmarin
