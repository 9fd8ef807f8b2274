#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "engine/copy/ProgressMeter.h"

namespace tesmarin {

// How a recovery run (encoding, rebuilding, repairing) may work: its threads, its memory,
// its stop and its progress.
struct RecoveryWork {
  int threads = 1;
  // For the buffers of all threads together. Small enough that a part of a stripe is
  // still in the core's cache when it is checked and coded after its read: encoding
  // 1 GiB at 64 MiB pieces took 1.02 s here with 16 MiB, 0.6 s with 4 MiB.
  std::size_t memory = std::size_t{4} << 20;
  // What the encoder gives each of its threads: that share of memory, but at least
  // kThreadShare while all of them together stay within kMostMemory. With many cores a
  // share of those 4 MiB is too small for the reads and writes of a part to cost little beside
  // its bytes: on 15 threads (270 KiB each, writes of 15 KiB into files that every thread
  // writes) a split with two recovery pieces took 2.6 times the plain split, with 1.6 MiB
  // each (about one core's cache) 1.4 times. The whole stays under a split's memory goal.
  std::size_t ThreadShare(int threads) const {
    const std::size_t n = static_cast<std::size_t>(std::max(threads, 1));
    return std::max(memory / n, std::min(kThreadShare, kMostMemory / n));
  }
  static constexpr std::size_t kThreadShare = std::size_t{2} << 20;
  static constexpr std::size_t kMostMemory = std::size_t{24} << 20;
  // The unit a thread's share of that memory is cut in.
  static constexpr std::uint64_t kPage = 4096;
  // How much of each cell a thread with `share` bytes of memory takes at a time, when it
  // holds `symbols` cells of a stripe at once (the data and parity of a group): whole
  // pages, at least one, and no more than a cell of cellWidth bytes.
  static std::uint64_t PartOf(std::uint64_t cellWidth, std::uint64_t symbols, std::uint64_t share) {
    return std::min(cellWidth, std::max(kPage, share / symbols / kPage * kPage));
  }
  std::stop_token stop = {};
  // Counts the bytes the run reads and writes, when given: to code (as the work the meter
  // is Doing), to rebuild from (the data cells from the page cache the check filled), to
  // write into a repaired piece (onto the medium).
  ProgressMeter* meter = nullptr;
  // The run's check has read the parity cells too (a repair's does): the rebuild reads
  // them again from the page cache, not from the medium.
  bool parityCached = false;
  // The run writes onto a medium that needs OrderedWrites: every file it creates and
  // writes in parts gets its whole length first. Its caller gives it one thread there.
  bool ordered = false;
};

}  // namespace tesmarin
