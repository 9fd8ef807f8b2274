#pragma once

#include <cstddef>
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
  // The unit a thread's share of that memory is cut in.
  static constexpr std::uint64_t kPage = 4096;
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
