#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tesmarin {

// CRC-64/XZ (the ECMA-182 polynomial, reflected, with all bits set before and after, as
// the xz format uses it; "123456789" gives 0x995DC9BBDF1939FA): the check that finds
// which cell of a set with recovery pieces is damaged. It runs at tens of GB/s on one core
// (carry-less multiplication, through ISA-L), where SHA-256 manages 1.6, so that checking
// every byte of a set costs a small part of copying it, and it misses a random change with
// a chance of 2^-64 and a burst of up to 64 bits never. It guards against accident, not
// against someone who forges pieces: such a person could rewrite the recovery pieces too.
class Crc64 {
 public:
  // The CRC of bytes that follow those that gave `crc` (0 for none: the CRC of nothing),
  // so that a cell may be fed in parts.
  static std::uint64_t Extend(std::uint64_t crc, std::span<const std::byte> bytes);
  static std::uint64_t Of(std::span<const std::byte> bytes) { return Extend(0, bytes); }
};

}  // namespace tesmarin
