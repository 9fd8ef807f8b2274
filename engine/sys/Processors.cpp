#include "engine/sys/Processors.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace tesmarin {

namespace {

// The first line of a small file of the kernel's, "" where there is none. cgroup and proc
// files are a line long; a line is read no further than this.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in) return line;
  char buffer[256];
  in.getline(buffer, sizeof buffer);
  if (in.gcount() > 0) line.assign(buffer);
  return line;
}

std::optional<std::int64_t> Number(const std::string& text) {
  std::int64_t value = 0;
  std::istringstream in(text);
  if (!(in >> value)) return std::nullopt;
  return value;
}

// CPUs, rounded up, for a quota of quota microseconds in every period.
std::optional<int> Cpus(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<int>(std::min<std::int64_t>((quota + period - 1) / period, 1 << 20));
}

std::optional<int> V2Quota(const std::string& folder) {
  std::istringstream fields(FirstLine(folder + "/cpu.max"));
  std::string quota, period;
  if (!(fields >> quota >> period) || quota == "max") return std::nullopt;
  const auto q = Number(quota), p = Number(period);
  if (!q || !p) return std::nullopt;
  return Cpus(*q, *p);
}

std::optional<int> V1Quota(const std::string& folder) {
  const auto q = Number(FirstLine(folder + "/cpu.cfs_quota_us"));
  const auto p = Number(FirstLine(folder + "/cpu.cfs_period_us"));
  if (!q || !p) return std::nullopt;
  return Cpus(*q, *p);
}

// The smallest quota of the cgroup at path (below folder) and of every cgroup above it:
// a parent's quota binds its children too.
std::optional<int> Smallest(const std::string& folder, std::string path,
                            std::optional<int> (*quotaIn)(const std::string&)) {
  std::optional<int> smallest;
  // As many steps as the path has parts: the loop ends however the text reads.
  for (std::size_t steps = 0; steps <= path.size(); ++steps) {
    if (const auto quota = quotaIn(folder + path); quota && (!smallest || *quota < *smallest))
      smallest = quota;
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.find_last_of('/');
    path.resize(slash == std::string::npos ? 0 : slash);
  }
  return smallest;
}

}  // namespace

std::optional<int> Processors::QuotaOf(const std::string& root, const std::string& selfCgroup) {
  std::optional<int> smallest;
  const auto take = [&smallest](std::optional<int> quota) {
    if (quota && (!smallest || *quota < *smallest)) smallest = quota;
  };
  // Lines of "ID:CONTROLLERS:PATH": "0::PATH" for cgroup v2, "N:cpu,cpuacct:PATH" or
  // "N:cpu:PATH" for v1's CPU controller.
  std::istringstream lines(selfCgroup);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path.find("/..") != std::string::npos || (!path.empty() && path[0] != '/')) continue;
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      // A container sees its own cgroup as "/" under root; the folder of its path may
      // not exist there, and then the root's own file tells.
      take(Smallest(root, path, V2Quota));
      take(Smallest(root + "/unified", path, V2Quota));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
      if (name == "cpu") {
        for (const char* mount : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"})
          take(Smallest(root + mount, path, V1Quota));
        break;
      }
  }
  return smallest;
}

}  // namespace tesmarin
