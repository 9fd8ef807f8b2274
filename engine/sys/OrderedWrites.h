#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

namespace tesmarin {

// Media that take a file's bytes safely only from one writer going forward. Every
// filesystem the kernel serves fills the bytes that a write past a file's end skips with
// zeros, and takes writes to one file from several threads at once. FAT through FUSE does
// neither: a write past the end may be refused ("Operation not permitted") or taken
// without complaint and lose bytes, and two threads writing one file at once may leave
// wrong bytes in it. There a file that is written in parts gets its whole length first,
// as zeros written in order (a second write of every byte, which only such media pay),
// and the recovery code runs on one thread.
class OrderedWrites {
 public:
  // Whether files written in parts into folder ("" for the current one) need it.
  [[nodiscard]] static bool NeededIn(const std::string& folder);
  // Writes length zeros from the start of an empty file, a megabyte at a time, stopping
  // when stop is requested (on such media a large piece takes minutes). Throws IoError
  // for path, OperationCancelled.
  static void Fill(int fd, std::uint64_t length, const std::string& path, std::stop_token stop);
};

}  // namespace tesmarin
