/*
 * Reads a piece's range from its cached open file, announcing the range to the read-ahead before
 * the read itself.
 */
#include "engine/recovery/write/PieceFileReader.h"

#include "engine/sys/PositionedIo.h"

namespace tesmarin {

void PieceFileReader::Read(std::int64_t piece, std::uint64_t offset, std::span<std::byte> out) {
  const auto open = files_.Get(pathOf_(piece));
  ahead_.Before(open->Fd(), piece, offset, out.size(), lengthOf_(piece));
  PositionedIo::ReadExactly(open->Fd(), offset, out, open->Path());
}

}  // namespace tesmarin
