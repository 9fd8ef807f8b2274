#pragma once

#include <algorithm>
#include <cstddef>
#include <new>

namespace tesmarin {

// A buffer of bytes on a 64-byte boundary, as the code's vector instructions like them.
class AlignedBuffer {
 public:
  static constexpr std::align_val_t kAlignment{64};

  explicit AlignedBuffer(std::size_t size)
      : data_(static_cast<std::byte*>(::operator new(std::max<std::size_t>(size, 1), kAlignment))),
        size_(size) {}
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  ~AlignedBuffer() { ::operator delete(data_, kAlignment); }

  std::byte* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  std::byte* data_;
  std::size_t size_;
};

}  // namespace tesmarin
