#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tesmarin {

// Where the rebuilder puts the bytes it rebuilds: a join writes them into its output at
// the piece's place, a repair into the piece's new file.
class RebuildSink {
 public:
  virtual ~RebuildSink() = default;
  // bytes are data piece `piece`'s own, at [offset, offset + bytes.size()): part of a lost
  // cell. Called from several threads at once, for different cells. A cell may be given
  // more than once (when a parity cell it was rebuilt from proves damaged): the bytes
  // given last are the right ones. Throws what writing them throws.
  virtual void Rebuilt(std::int64_t piece, std::uint64_t offset,
                       std::span<const std::byte> bytes) = 0;
};

}  // namespace tesmarin
