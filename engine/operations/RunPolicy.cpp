/*
 * Fixes the thread count and the need for ordered writes once in For; the queries then cap that
 * count by the work at hand, or drop to one thread.
 */
#include "engine/operations/RunPolicy.h"

#include <algorithm>

#include "engine/api/PathRules.h"
#include "engine/sys/DeviceKind.h"
#include "engine/sys/OrderedWrites.h"
#include "engine/sys/Processors.h"

namespace tesmarin {

RunPolicy RunPolicy::For(const CopyOptions& options, const std::optional<std::string>& writesInto) {
  RunPolicy policy;
  policy.chosen_ = options.threads > 0;
  policy.threads_ = policy.chosen_ ? options.threads : Processors::Usable();
  if (writesInto) {
    policy.folder_ = PathRules::FolderOrDot(*writesInto);
    policy.ordered_ = OrderedWrites::NeededIn(*writesInto);
  }
  return policy;
}

int RunPolicy::Threads(std::uint64_t units) const {
  // The inner max keeps clamp's upper bound from falling below 1; with 8 threads, 3 units give 3
  // and 0 units give 1.
  return static_cast<int>(
      std::clamp<std::uint64_t>(units, 1, static_cast<std::uint64_t>(std::max(1, threads_))));
}

int RunPolicy::Writers(std::uint64_t units) const {
  return ordered_ ? 1 : Threads(units);
}

int RunPolicy::Copiers(std::uint64_t pieces, const std::string& source) const {
  // A thread count set in the options skips both device checks.
  if (!chosen_ && (DeviceKind::PrefersOneStream(folder_) || DeviceKind::PrefersOneStream(source)))
    return 1;
  return Threads(pieces);
}

}  // namespace tesmarin
