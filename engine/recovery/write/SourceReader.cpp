/*
 * Maps a piece and an offset to a position in one open file: with 100-byte pieces, offset 5 of
 * piece 2 is byte 205.
 */
#include "engine/recovery/write/SourceReader.h"

#include "engine/sys/PositionedIo.h"

namespace tesmarin {

SourceReader::SourceReader(int fd, std::string path, std::uint64_t pieceLength)
    : fd_(fd), path_(std::move(path)), pieceLength_(pieceLength) {}

void SourceReader::Read(std::int64_t piece, std::uint64_t offset, std::span<std::byte> out) {
  PositionedIo::ReadExactly(fd_, static_cast<std::uint64_t>(piece) * pieceLength_ + offset, out,
                            path_);
}

}  // namespace tesmarin
