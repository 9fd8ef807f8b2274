#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tesmarin {

// Where the encoder and the rebuilder get a set's data bytes: the source of a split, its
// new pieces, or the pieces of a set on the disk, as the caller chooses.
class PieceReader {
 public:
  virtual ~PieceReader() = default;
  // Reads exactly out.size() bytes of data piece `piece` from `offset` into out; the range
  // lies within the piece's length as the layout gives it. Called from several threads at
  // once. Throws IoError, also when the bytes are no longer there.
  virtual void Read(std::int64_t piece, std::uint64_t offset, std::span<std::byte> out) = 0;
  // Whether the pieces lie one after another in one file, so that a read may run on from a
  // piece into those after it: small pieces are then read many at a time.
  virtual bool Consecutive() const { return false; }
};

}  // namespace tesmarin
