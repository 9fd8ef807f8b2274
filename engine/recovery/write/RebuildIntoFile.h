#pragma once

#include <cstdint>
#include <span>

#include "engine/recovery/write/RebuildSink.h"
#include "engine/sys/FileSlot.h"
#include "engine/sys/PositionedIo.h"

namespace tesmarin {

// Rebuilt cells written straight to their place in a joined file: piece k starts at
// k * pieceLength there.
class RebuildIntoFile : public RebuildSink {
 public:
  RebuildIntoFile(FileSlot& out, std::uint64_t pieceLength)
      : out_(out), pieceLength_(pieceLength) {}
  void Rebuilt(std::int64_t piece, std::uint64_t offset,
               std::span<const std::byte> bytes) override {
    PositionedIo::WriteAll(out_.Fd(), static_cast<std::uint64_t>(piece) * pieceLength_ + offset,
                           bytes, out_.Path());
  }

 private:
  FileSlot& out_;
  std::uint64_t pieceLength_;
};

}  // namespace tesmarin
