#pragma once

#include <optional>
#include <string>

namespace tesmarin {

// How many processors this process may keep busy at once. A machine's core count is not
// it: a process started under `taskset`, in a container or in a systemd slice may run on
// far fewer, and threads beyond those only take turns on them.
class Processors {
 public:
  // The CPUs of this process's affinity mask (what `nproc` counts), fewer where a cgroup
  // CPU quota on the process's cgroup or one above it allows less: the quota over its
  // period, rounded up. At least 1.
  [[nodiscard]] static int Usable();

  // The quota's whole CPUs, rounded up, for the cgroup named by selfCgroup (the text of
  // /proc/self/cgroup), with the cgroup file systems mounted at root (/sys/fs/cgroup):
  // cgroup v2's cpu.max ("QUOTA PERIOD", or "max PERIOD" for none), else cgroup v1's
  // cpu.cfs_quota_us and cpu.cfs_period_us (-1 for none), the smallest of the cgroup
  // and its ancestors. nullopt where no quota is set or none can be read.
  [[nodiscard]] static std::optional<int> QuotaOf(const std::string& root,
                                                  const std::string& selfCgroup);
};

}  // namespace tesmarin
