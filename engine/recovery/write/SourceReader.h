#pragma once

#include <cstdint>
#include <string>

#include "engine/recovery/write/PieceReader.h"

namespace tesmarin {

// The data pieces as the ranges of one open file that they are cut from: piece i starts
// at i * pieceLength. The descriptor stays the caller's and must stay open while this is
// used.
class SourceReader : public PieceReader {
 public:
  SourceReader(int fd, std::string path, std::uint64_t pieceLength);
  void Read(std::int64_t piece, std::uint64_t offset, std::span<std::byte> out) override;
  bool Consecutive() const override { return true; }

 private:
  int fd_;
  std::string path_;
  std::uint64_t pieceLength_;
};

}  // namespace tesmarin
