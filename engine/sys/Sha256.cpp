// What Sha256 does the same on every system: reading a range of a file into the hash,
// and the digest as text.
#include <algorithm>
#include <cerrno>

#include "engine/sys/Digits.h"
#include "engine/sys/Sha256.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

bool Sha256::UpdateFromFile(int fd, std::uint64_t offset, std::uint64_t length,
                            std::span<std::byte> buffer) {
  const std::size_t block = std::min(buffer.size(), kBlockSize);
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, block));
    const std::int64_t got = Syscalls::Pread(fd, buffer.data(), want, offset);
    if (got <= 0) {
      // Keep the error before Restart, whose library calls may change errno. A read of 0 bytes
      // sets no errno, so a file that ends early gets EIO here.
      const int err = got == 0 ? EIO : errno;
      Restart();
      errno = err;
      return false;
    }
    // A read may give fewer bytes than asked, so only got counts: after 300 of 1000 wanted bytes,
    // the next read starts 300 further on and 700 are still due.
    Update(buffer.data(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
  }
  return true;
}

std::string Sha256::Hex(const Digest& digest) {
  std::string hex(2 * digest.size(), '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    hex[2 * i] = Digits::Hex(digest[i] >> 4);
    hex[2 * i + 1] = Digits::Hex(digest[i]);
  }
  return hex;
}

std::optional<Sha256::Digest> Sha256::FromHex(std::string_view hex) {
  Digest digest{};
  // Checked first, so that the indexes below stay inside hex.
  if (hex.size() != 2 * digest.size()) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = Digits::Value(hex[2 * i], 16);
    const int low = Digits::Value(hex[2 * i + 1], 16);
    if (high < 0 || low < 0) return std::nullopt;
    // The high digit comes first: "a7" gives 10 << 4 | 7, which is 167.
    digest[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

}  // namespace tesmarin
