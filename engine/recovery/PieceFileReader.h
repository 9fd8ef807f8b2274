#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/recovery/FileCache.h"
#include "engine/recovery/PieceReader.h"

namespace tesmarin {

// The data pieces as files of their own: piece i is read from pathOf(i), through a cache
// of open files, so that reading a stripe of every piece of a group in turn opens each
// file once.
class PieceFileReader : public PieceReader {
 public:
  PieceFileReader(std::function<std::string(std::int64_t)> pathOf, FileCache& files)
      : pathOf_(std::move(pathOf)), files_(files) {}
  void Read(std::int64_t piece, std::uint64_t offset, std::span<std::byte> out) override;

 private:
  std::function<std::string(std::int64_t)> pathOf_;
  FileCache& files_;
};

}  // namespace tesmarin
