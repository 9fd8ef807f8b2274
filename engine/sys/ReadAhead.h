#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace tesmarin {

// Keeps the kernel reading well ahead of each of several streams read side by side, as
// the coder reads a stripe of every piece of a group in turn, or as several threads hash
// or check a piece each. The kernel's own readahead follows each stream, but only as far
// as the device's readahead setting (128 KB on a USB disk): a rotating disk would then
// seek between the streams every 128 KB and serve a fraction of its rate. Advised
// windows of several megabytes make each seek pay for itself. The advice lands in the
// page cache, not in the process's memory, and costs next to nothing where the bytes are
// already in memory.
class ReadAhead {
 public:
  // How far ahead of a stream's reads the kernel is asked to read.
  static constexpr std::uint64_t kWindow = std::uint64_t{8} << 20;

  // Asks for bytes [from, to) of fd to be read into the page cache.
  using Advise = std::function<void(int fd, std::uint64_t from, std::uint64_t to)>;
  // The system's way: Syscalls::Advise, WillNeed; a failure changes nothing.
  static void AdviseKernel(int fd, std::uint64_t from, std::uint64_t to);

  explicit ReadAhead(Advise advise = AdviseKernel) : advise_(std::move(advise)) {}

  // Before a read of [offset, offset + length) from stream `stream` of fd, whose bytes
  // end at `end`: when less than half a window lies advised ahead of the read, advises
  // the next whole window (never past `end`), so that each advice is one long run. A
  // stream's advice starts where it is first read; a read behind what was advised (as
  // another thread's stripe may be), and one that takes the rest of its stream, ask for
  // nothing. Streams are told apart by the caller's number; one object serves one set of
  // streams. Safe from several threads.
  void Before(int fd, std::int64_t stream, std::uint64_t offset, std::uint64_t length,
              std::uint64_t end);

 private:
  Advise advise_;
  std::mutex mutex_;
  // One window at a time: two threads' windows given in turn, piece by piece, would
  // reach the device interleaved, a seek between every two pieces.
  std::mutex adviceMutex_;
  // Per stream: the end of what has been advised so far.
  std::unordered_map<std::int64_t, std::uint64_t> advised_;
};

}  // namespace tesmarin
