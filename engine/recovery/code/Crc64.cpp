#include "engine/recovery/code/Crc64.h"

#include <isa-l/crc64.h>

namespace tesmarin {

std::uint64_t Crc64::Extend(std::uint64_t crc, std::span<const std::byte> bytes) {
  // ISA-L inverts before and after, so its result for a first part is the seed for the
  // next one.
  return crc64_ecma_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace tesmarin
