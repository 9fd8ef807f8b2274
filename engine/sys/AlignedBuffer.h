#pragma once

#include <algorithm>
#include <cstddef>
#include <new>

namespace tesmarin {

// A buffer of bytes on a boundary: 64 bytes, as the code's vector instructions like them,
// or a page, as direct and zero-copy paths do.
class AlignedBuffer {
 public:
  static constexpr std::size_t kVectorAlignment = 64;

  // alignment: a power of two.
  explicit AlignedBuffer(std::size_t size, std::size_t alignment = kVectorAlignment)
      : alignment_(alignment),
        data_(static_cast<std::byte*>(
            ::operator new (std::max<std::size_t>(size, 1), std::align_val_t{alignment}))),
        size_(size) {}
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  ~AlignedBuffer() { ::operator delete (data_, std::align_val_t{alignment_}); }

  std::byte* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  std::size_t alignment_;
  std::byte* data_;
  std::size_t size_;
};

}  // namespace tesmarin
