#pragma once

#include <cstdint>

#include "engine/sys/FileFacts.h"

namespace tesmarin {

// What a split may record of its source so that a join gives the file back as it was:
// its modification time, to the nanosecond, and its permission bits (read, write and
// execute for owner, group and others: never the set-id or sticky bits, which a file
// made by another user must not gain).
struct FileAttributes {
  static constexpr std::uint32_t kModeBits = 0777;

  // The modification time: whole seconds since 1970-01-01 00:00 UTC, rounded down (so
  // negative before then), and the nanoseconds after them, below 10^9.
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  std::uint32_t mode = 0;

  static FileAttributes Of(const FileFacts& facts) {
    return {facts.modified.seconds, facts.modified.nanoseconds, facts.mode & kModeBits};
  }
  // Whether every field is in its range: what a reader checks before it trusts a record.
  bool Valid() const { return nanoseconds < 1000000000u && (mode & ~kModeBits) == 0; }

  bool operator==(const FileAttributes&) const = default;
};

}  // namespace tesmarin
