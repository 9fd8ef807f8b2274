#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tesmarin {

// An incremental SHA-256, computed by the system's own library (libcrypto on Linux, CNG on
// Windows). Feed bytes with Update (or a
// range of a file with UpdateFromFile), then take the digest with Final; the object then
// starts over and can hash the next input without a new allocation. A moved-from object
// may only be assigned to or destroyed.
class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // The block in which UpdateFromFile reads, and so the buffer it should be given: large
  // enough that the hash, not the system calls, sets the pace.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void Update(const void* data, std::size_t size);
  // Feeds bytes [offset, offset + length) of the open file fd, read with pread (the
  // descriptor's own position stays as it was) in blocks of min(buffer.size(), kBlockSize)
  // bytes. The caller owns the buffer, which must not be empty, and keeps it from call to
  // call. Answers false with errno set when a read fails, or with EIO when the file ends
  // before the range does: a piece that shrank must never pass for a whole one. After a
  // failure the object has started over, as after Final.
  [[nodiscard]] bool UpdateFromFile(int fd, std::uint64_t offset, std::uint64_t length,
                                    std::span<std::byte> buffer);
  // The digest of everything fed since the start or the last Final; starts over.
  [[nodiscard]] Digest Final();

  // 64 lowercase hex digits, as sha256sum prints them.
  static std::string Hex(const Digest& digest);
  // The digest that exactly 64 hex digits (of either case) spell, else nothing.
  [[nodiscard]] static std::optional<Digest> FromHex(std::string_view hex);

 private:
  void Restart();

  // The library's hash in progress, of a type only the system's file knows.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tesmarin
