#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/api/CopyOptions.h"

namespace tesmarin {

// How a run may use the machine, decided in this one place for every split, join, check
// and repair: how many threads work side by side, and whether the files it writes in
// parts must be written in order from one thread. Made once, at the start of the run.
class RunPolicy {
 public:
  // A run with these options that writes files into folder ("" for the current one), or
  // that writes nothing (nullopt).
  static RunPolicy For(const CopyOptions& options, const std::optional<std::string>& writesInto);

  // Threads for units of work done side by side (pieces hashed, stripes coded, cells
  // checked): options.threads where set, else as many as the processors this process may
  // use (Processors::Usable); never more than the units, never fewer than one.
  int Threads(std::uint64_t units = std::numeric_limits<std::uint64_t>::max()) const;
  // Threads that may write into one file at once: one on a medium that takes a file only
  // from one writer going forward (OrderedWrites), else Threads.
  int Writers(std::uint64_t units = std::numeric_limits<std::uint64_t>::max()) const;
  // Files written in parts get their whole length first (OrderedWrites::Fill).
  bool Ordered() const { return ordered_; }
  // Pieces a split copies side by side, each from one thread in order: Threads, or one
  // where the source or the pieces sit on a device that is fastest with one stream (a
  // rotating disk, a USB stick), unless the options set the threads.
  int Copiers(std::uint64_t pieces, const std::string& source) const;

 private:
  int threads_ = 1;
  bool chosen_ = false;  // the options set the threads
  bool ordered_ = false;
  std::string folder_;
};

}  // namespace tesmarin
