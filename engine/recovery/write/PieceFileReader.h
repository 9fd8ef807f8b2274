#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/recovery/write/PieceReader.h"
#include "engine/sys/FileCache.h"
#include "engine/sys/ReadAhead.h"

namespace tesmarin {

// The data pieces as files of their own: piece i is read from pathOf(i), through a cache
// of open files, so that reading a stripe of every piece of a group in turn opens each
// file once. Each piece is a stream of the read-ahead, lengthOf(i) bytes long.
class PieceFileReader : public PieceReader {
 public:
  PieceFileReader(std::function<std::string(std::int64_t)> pathOf,
                  std::function<std::uint64_t(std::int64_t)> lengthOf, FileCache& files)
      : pathOf_(std::move(pathOf)), lengthOf_(std::move(lengthOf)), files_(files) {}
  void Read(std::int64_t piece, std::uint64_t offset, std::span<std::byte> out) override;

 private:
  std::function<std::string(std::int64_t)> pathOf_;
  std::function<std::uint64_t(std::int64_t)> lengthOf_;
  FileCache& files_;
  ReadAhead ahead_;
};

}  // namespace tesmarin
