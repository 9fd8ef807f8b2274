// Processors on Linux: the affinity mask, and the cgroup files that hold a CPU quota.
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "engine/sys/Processors.h"

namespace tesmarin {

int Processors::Usable() {
  // The affinity mask, in a set large enough for the machine's CPUs: the kernel refuses a
  // set smaller than its own (EINVAL), so it grows until taken.
  int cpus = 0;
  for (int size = 1024; size <= (1 << 20) && cpus == 0; size *= 2) {
    std::vector<cpu_set_t> set(CPU_ALLOC_SIZE(size) / sizeof(cpu_set_t) + 1);
    const std::size_t bytes = set.size() * sizeof(cpu_set_t);
    if (::sched_getaffinity(0, bytes, set.data()) == 0)
      cpus = CPU_COUNT_S(bytes, set.data());
    else if (errno != EINVAL)
      break;
  }
  if (cpus <= 0) cpus = 1;
  // A line per hierarchy: read no more than a few of them could hold.
  std::ifstream self("/proc/self/cgroup");
  std::string text(16384, '\0');
  self.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, self.gcount())));
  if (const auto quota = QuotaOf("/sys/fs/cgroup", text)) cpus = std::min(cpus, *quota);
  return std::max(1, cpus);
}

}  // namespace tesmarin
