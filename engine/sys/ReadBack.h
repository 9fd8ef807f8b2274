#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/sys/Sha256.h"

namespace tesmarin {

// What a run wrote into a file, block by block: the SHA-256 of each kBlock bytes from the
// file's start (the last block shorter), so that what its medium gives back can be
// compared with it later without a copy of the bytes. 32 bytes per megabyte.
struct WrittenBlocks {
  static constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
  std::uint64_t length = 0;
  std::vector<Sha256::Digest> blocks;

  // Takes a file's bytes in order and closes the blocks as they fill.
  class Builder;

  // The blocks of bytes [0, length) of fd, read with pread. Throws IoError for path, and
  // OperationCancelled. progress gets each block's bytes as it is read.
  static WrittenBlocks Of(int fd, std::uint64_t length, const std::string& path,
                          const std::stop_token& stop,
                          const std::function<void(std::uint64_t)>& progress = {});
};

class WrittenBlocks::Builder {
 public:
  void Add(std::span<const std::byte> bytes);
  // Adds bytes [offset, offset + length) of fd, read with pread. Throws IoError for path
  // (EIO when the file ends first), and OperationCancelled.
  void AddFrom(int fd, std::uint64_t offset, std::uint64_t length, const std::string& path,
               const std::stop_token& stop, const std::function<void(std::uint64_t)>& progress);
  // The blocks, the last (shorter) one closed; the builder starts over.
  WrittenBlocks Take();

 private:
  Sha256 sha_;
  std::uint64_t inBlock_ = 0;
  WrittenBlocks done_;
};

// Reading a file back from the device that holds it, not from the memory that still
// holds what was just written: the file's cached pages are dropped (they are clean once
// the run's commit has synced them), and the bytes are read only when none of them is
// left in memory, so every byte read comes from the medium, through its driver. Where the
// pages stay (a file system in memory, such as tmpfs, keeps its files nowhere else), the
// check cannot happen, and the answer says so instead of comparing memory with itself.
class ReadBack {
 public:
  enum class Reach {
    Medium,  // every byte came from the medium
    Memory,  // the file's pages stay in memory: nothing was compared
  };
  struct Result {
    Reach reach = Reach::Medium;
    // Where the medium first gave back other bytes than were written: the start of the
    // first block that differs, or the end of the shorter of the two lengths.
    std::optional<std::uint64_t> firstBad;
  };

  // Reads path back and compares it with written. Opens it as a reader does (never a
  // FIFO or a device in its place). Throws IoError for path, and OperationCancelled.
  // progress gets the bytes as they are read.
  static Result Of(const std::string& path, const WrittenBlocks& written,
                   const std::stop_token& stop,
                   const std::function<void(std::uint64_t)>& progress = {});

  // Puts what of path is still only in memory on its medium, drops its cached pages, and
  // answers whether none of them is left: the next read of it comes from the medium
  // (Medium), or some stay in memory (Memory). A file that cannot be opened answers
  // Medium: the reads that follow will say why.
  static Reach Drop(const std::string& path);
};

}  // namespace tesmarin
