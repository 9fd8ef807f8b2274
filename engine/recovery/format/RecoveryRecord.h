#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tesmarin {

// The record that a recovery file holds for each of its parity cells, at
// H + (j - first cell of the file) * 8 * (kmax + 2): the CRC-64 of each of the kmax data
// cells of the cell's group and stripe (position t at 8 * t; 0, the CRC of nothing, where
// the group has no piece or the piece no bytes), then that of the parity cell, then that of
// the cell number j (8 bytes) followed by everything before it in the record. Each record
// thus vouches for itself, and for its place: a damaged record loses one cell, not a file.
class RecoveryRecord {
 public:
  // The record of parity cell `cell` into out (resized to fit).
  static void Write(std::uint64_t cell, std::span<const std::uint64_t> dataCrcs,
                    std::uint64_t parityCrc, std::vector<std::byte>& out);
  // The record of `cell` for groups of `width` positions from its bytes, or nothing when
  // they do not vouch for themselves.
  [[nodiscard]] static std::optional<RecoveryRecord> Read(std::uint64_t cell,
                                                          std::span<const std::byte> bytes,
                                                          unsigned width);

  std::uint64_t DataCrc(unsigned position) const { return crcs_[position]; }
  std::uint64_t ParityCrc() const { return crcs_.back(); }

 private:
  std::vector<std::uint64_t> crcs_;  // the data cells', then the parity cell's
};

}  // namespace tesmarin
