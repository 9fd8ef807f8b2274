/*
 * Keeps one page-aligned buffer that grows on demand; growing drops its contents and invalidates
 * pointers handed out before.
 */
#include "engine/copy/TransferState.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

namespace tesmarin {

void TransferState::FreeDeleter::operator()(std::byte* p) const noexcept {
  std::free(p);
}

std::byte* TransferState::TransferBuf(std::size_t size) {
  if (size > bufSize_) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    const std::size_t rounded = (size + page - 1) / page * page;
    void* p = nullptr;
    if (::posix_memalign(&p, page, rounded) != 0) throw std::bad_alloc();
    buf_.reset(static_cast<std::byte*>(p));
    bufSize_ = rounded;
  }
  return buf_.get();
}

}  // namespace tesmarin
