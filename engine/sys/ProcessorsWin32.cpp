// Processors on Windows: the process's affinity, across processor groups.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "engine/sys/Processors.h"

namespace tesmarin {

int Processors::Usable() {
  // A machine of more than 64 logical processors has them in groups of up to 64, and the
  // affinity mask speaks of one group only. A process that the system spread over several
  // groups (Windows 11 does so by default) may use every active processor of each.
  USHORT count = 0;
  GetProcessGroupAffinity(GetCurrentProcess(), &count, nullptr);
  std::vector<USHORT> groups(std::max<USHORT>(count, 1));
  count = static_cast<USHORT>(groups.size());
  if (GetProcessGroupAffinity(GetCurrentProcess(), &count, groups.data()) && count > 1) {
    DWORD cpus = 0;
    for (USHORT i = 0; i < count; ++i) cpus += GetActiveProcessorCount(groups[i]);
    return std::max(1, static_cast<int>(cpus));
  }
  // In one group, the mask is the process's own (what `start /affinity` set).
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  return std::max(1, std::popcount(static_cast<unsigned long long>(process)));
}

}  // namespace tesmarin
