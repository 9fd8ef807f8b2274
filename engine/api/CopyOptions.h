#pragma once

#include <chrono>
#include <cstddef>

namespace tesmarin {

// How the bytes move. The defaults are what the program uses; tests and benchmarks
// narrow them to reach one path or one block size.
struct CopyOptions {
  enum class Path {
    Auto,       // in the kernel (copy_file_range), falling back to read/write where it
                // cannot be used
    ReadWrite,  // read/write through the block buffer only
  };

  Path path = Path::Auto;
  // The block buffer of the read/write path. Of 256 KiB, 512 KiB and 1 MiB, 512 KiB
  // measured fastest over splits and joins on a tmpfs and on a disk, and 1 MiB slowest
  // (an earlier benchmark, kept with its date in docs/PERFORMANCE.md).
  std::size_t blockSize = std::size_t{512} << 10;
  // Bytes per copy_file_range call. The chunk adapts between min and max so that each
  // call takes a few tens of milliseconds: short enough for progress and cancel to
  // respond, long enough to cost nothing.
  // The floor keeps a slow USB stick (~10 MB/s) under ~30 ms per call.
  std::size_t firstChunk = std::size_t{4} << 20;
  std::size_t minChunk = std::size_t{256} << 10;
  std::size_t maxChunk = std::size_t{1} << 30;
  // Threads a run may keep busy at once: pieces copied side by side, pieces hashed,
  // recovery stripes coded and checked. 0: as many as the processors this process may
  // use, and one copy at a time where the pieces or the source sit on a rotating disk or
  // a USB device (the engine's RunPolicy decides).
  int threads = 0;
  // Progress is reported no more often than this.
  std::chrono::milliseconds progressInterval{50};
};

}  // namespace tesmarin
