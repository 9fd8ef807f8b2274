#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tesmarin {

// Whole reads and writes at explicit offsets of a descriptor that several threads share:
// unlike a FileSlot's own position, nothing here is state, so each call stands alone.
// Every call goes through Syscalls (and so its fault seam), and every failure throws
// IoError for path.
class PositionedIo {
 public:
  // Reads exactly out.size() bytes from offset. A file that ends first fails with EIO:
  // it shrank since it was looked at, and a short read must never pass for the bytes.
  static void ReadExactly(int fd, std::uint64_t offset, std::span<std::byte> out,
                          const std::string& path);
  // Reads up to out.size() bytes from offset; answers how many there were before the end.
  [[nodiscard]] static std::size_t ReadUpTo(int fd, std::uint64_t offset, std::span<std::byte> out,
                                            const std::string& path);
  // Writes all of bytes at offset, retrying short writes; a write that stores nothing
  // fails with ENOSPC.
  static void WriteAll(int fd, std::uint64_t offset, std::span<const std::byte> bytes,
                       const std::string& path);
  // WriteAll, then Durability::PaceWriteback: for files that grow a part at a time, in
  // about the order of their offsets.
  static void WriteAllPaced(int fd, std::uint64_t offset, std::span<const std::byte> bytes,
                            const std::string& path);
};

}  // namespace tesmarin
