/*
 * Packs a parity cell's CRCs into little-endian 64-bit words and unpacks them again; the closing
 * CRC that Write appends is recomputed by Read before it takes any value out.
 */
#include "engine/recovery/format/RecoveryRecord.h"

#include "engine/recovery/code/Crc64.h"

namespace tesmarin {

namespace {

void Put(std::byte* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::byte>(value >> (8 * i));
}

std::uint64_t Get(const std::byte* at) {
  std::uint64_t value = 0;
  // Widened before the shift, which reaches 56 bits and would not fit an int.
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

// The record's own CRC: of the cell number, then of the CRCs before it.
std::uint64_t SelfCrc(std::uint64_t cell, std::span<const std::byte> body) {
  std::byte number[8];
  Put(number, cell);
  return Crc64::Extend(Crc64::Of(number), body);
}

}  // namespace

void RecoveryRecord::Write(std::uint64_t cell, std::span<const std::uint64_t> dataCrcs,
                           std::uint64_t parityCrc, std::vector<std::byte>& out) {
  // For 3 data CRCs body is 32: they lie at 0, 8 and 16, the parity CRC at 24, the record's own at
  // 32, 40 bytes in all.
  const std::size_t body = 8 * (dataCrcs.size() + 1);
  out.resize(body + 8);
  for (std::size_t t = 0; t < dataCrcs.size(); ++t) Put(&out[8 * t], dataCrcs[t]);
  Put(&out[body - 8], parityCrc);
  Put(&out[body], SelfCrc(cell, std::span(out).first(body)));
}

std::optional<RecoveryRecord> RecoveryRecord::Read(std::uint64_t cell,
                                                   std::span<const std::byte> bytes,
                                                   unsigned width) {
  const std::size_t body = 8 * (std::size_t{width} + 1);
  // The exact size comes first, so that first(body) and each Get stay within bytes.
  if (bytes.size() != body + 8) return std::nullopt;
  if (SelfCrc(cell, bytes.first(body)) != Get(&bytes[body])) return std::nullopt;
  RecoveryRecord record;
  record.crcs_.resize(width + 1);
  for (std::size_t i = 0; i <= width; ++i) record.crcs_[i] = Get(&bytes[8 * i]);
  return record;
}

}  // namespace tesmarin
