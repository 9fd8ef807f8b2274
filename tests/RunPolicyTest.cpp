// How many threads a run starts, and from what: the processors this process may use (its
// CPU affinity and any cgroup CPU quota), never the machine's core count.
#include "NamedRow.h"
#include "engine/operations/RunPolicy.h"

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "EngineRunner.h"
#include "TestDir.h"
#include "engine/sys/FaultSeam.h"
#include "engine/sys/Processors.h"

namespace tesmarin {
namespace {

using testing::ChildRun;
using testing::EngineRunner;
using testing::TestDir;

struct QuotaCase {
  const char* name;
  const char* selfCgroup;  // /proc/self/cgroup
  // Files under the cgroup root: "path=content" each.
  std::vector<const char*> files;
  std::optional<int> cpus;
};

TESMARIN_ROW_PRINTS_ITS_NAME(QuotaCase);

class CgroupQuota : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CgroupQuota, CountsWholeProcessorsOfTheTightestQuota) {
  const QuotaCase& c = GetParam();
  TestDir dir;
  for (const std::string file : c.files) {
    const std::string path = file.substr(0, file.find('='));
    std::filesystem::create_directories(std::filesystem::path(dir / path).parent_path());
    dir.WriteText(path, file.substr(file.find('=') + 1) + "\n");
  }
  EXPECT_EQ(Processors::QuotaOf(dir.Path(), c.selfCgroup), c.cpus);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CgroupQuota,
    ::testing::Values(
        QuotaCase{"V2Unlimited", "0::/user.slice\n", {"user.slice/cpu.max=max 100000"}, {}},
        QuotaCase{"V2OneAndAHalfIsTwo", "0::/app\n", {"app/cpu.max=150000 100000"}, 2},
        QuotaCase{"V2HalfIsOne", "0::/app\n", {"app/cpu.max=50000 100000"}, 1},
        QuotaCase{"V2ParentBinds",
                  "0::/a/b\n",
                  {"a/b/cpu.max=max 100000", "a/cpu.max=200000 100000"},
                  2},
        QuotaCase{"V2ChildTighter",
                  "0::/a/b\n",
                  {"a/b/cpu.max=100000 100000", "a/cpu.max=400000 100000"},
                  1},
        // In a container with its own cgroup namespace: "/" is the container's cgroup.
        QuotaCase{"V2ContainerRoot", "0::/\n", {"cpu.max=300000 100000"}, 3},
        QuotaCase{"V2Hybrid", "1:cpu:/\n0::/x\n", {"unified/x/cpu.max=100000 50000"}, 2},
        QuotaCase{"V1Quota",
                  "4:memory:/m\n3:cpu,cpuacct:/docker/c1\n",
                  {"cpu,cpuacct/docker/c1/cpu.cfs_quota_us=250000",
                   "cpu,cpuacct/docker/c1/cpu.cfs_period_us=100000"},
                  3},
        QuotaCase{"V1None",
                  "3:cpu:/c\n",
                  {"cpu/c/cpu.cfs_quota_us=-1", "cpu/c/cpu.cfs_period_us=100000"},
                  {}},
        QuotaCase{"NoFiles", "0::/gone\n", {}, {}},
        QuotaCase{"Unreadable", "0::/app\n", {"app/cpu.max=lots 100000"}, {}},
        QuotaCase{"ZeroPeriod", "0::/app\n", {"app/cpu.max=100000 0"}, {}},
        // A path that climbs out of the cgroup tree is no cgroup of this process's.
        QuotaCase{"OutsideTheTree", "0::/../etc\n", {"etc/cpu.max=100000 100000"}, {}},
        QuotaCase{"Garbage", "no colons here\n::\n", {"cpu.max=100000 100000"}, {}}),
    testing::RowName());

// The CPUs of the affinity mask, as `nproc` counts them.
int AffinityCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// Binds the calling process to its first n allowed CPUs; "" or why not.
std::string BindToFirst(int n) {
  cpu_set_t allowed, chosen;
  CPU_ZERO(&chosen);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "no affinity";
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  if (CPU_COUNT(&chosen) != n) return "fewer CPUs than " + std::to_string(n);
  return ::sched_setaffinity(0, sizeof chosen, &chosen) == 0 ? "" : "cannot bind";
}

int TasksOfThisProcess() {
  int tasks = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    (void)entry;
    ++tasks;
  }
  return tasks;
}

TEST(RunPolicy, FollowsTheAffinityAndTheWorkNotTheMachine) {
  if (AffinityCount() < 2) GTEST_SKIP() << "the test needs two CPUs to choose from";
  for (const int bound : {1, 2}) {
    const std::string said = ChildRun::Run([bound] { return BindToFirst(bound); }, [bound] {
      const RunPolicy policy = RunPolicy::For(CopyOptions{}, std::nullopt);
      std::string problems;
      if (Processors::Usable() != bound) problems += "usable " + std::to_string(Processors::Usable());
      if (policy.Threads() != bound) problems += " threads " + std::to_string(policy.Threads());
      if (policy.Threads(1) != 1) problems += " one unit, more threads";
      if (policy.Writers() != bound) problems += " writers";
      CopyOptions three;
      three.threads = 3;
      if (RunPolicy::For(three, std::nullopt).Threads() != 3) problems += " options ignored";
      if (RunPolicy::For(three, std::nullopt).Threads(2) != 2) problems += " more than units";
      return problems;
    });
    EXPECT_EQ(said, "") << bound << " CPU(s)";
  }
}

// A real cgroup with a quota of one and a half CPUs, where this machine lets the test make
// one (root, a writable cgroup file system with the CPU controller): a process in it may
// keep two busy, whatever its affinity allows.
TEST(RunPolicy, FollowsARealCgroupQuota) {
  if (AffinityCount() < 3) GTEST_SKIP() << "the test needs three CPUs to choose from";
  namespace fs = std::filesystem;
  struct Made {
    fs::path folder;
    std::string quota, period;  // the files' names: v1's or v2's
  };
  std::optional<Made> made;
  const std::string name = "tesmarin-test-" + std::to_string(::getpid());
  std::error_code error;
  if (fs::create_directory(fs::path("/sys/fs/cgroup/cpu") / name, error))
    made = Made{fs::path("/sys/fs/cgroup/cpu") / name, "cpu.cfs_quota_us", "cpu.cfs_period_us"};
  else if (fs::exists("/sys/fs/cgroup/cgroup.subtree_control") &&
           fs::create_directory(fs::path("/sys/fs/cgroup") / name, error) &&
           fs::exists(fs::path("/sys/fs/cgroup") / name / "cpu.max"))
    made = Made{fs::path("/sys/fs/cgroup") / name, "cpu.max", ""};
  if (!made) {
    fs::remove(fs::path("/sys/fs/cgroup") / name, error);
    GTEST_SKIP() << "no cgroup with a CPU controller can be made here";
  }
  const auto write = [](const fs::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return static_cast<bool>(out);
  };
  const bool v2 = made->period.empty();
  const bool set = v2 ? write(made->folder / "cpu.max", "150000 100000")
                      : write(made->folder / made->period, "100000") &&
                            write(made->folder / made->quota, "150000");
  std::string said = "the quota could not be set";
  if (set)
    said = ChildRun::Run(
        [&] {
          return write(made->folder / "cgroup.procs", std::to_string(::getpid()))
                     ? ""
                     : "cannot join the cgroup";
        },
        [] {
          const int usable = Processors::Usable();
          return usable == 2 ? std::string() : "usable " + std::to_string(usable);
        });
  // The child has ended, and the cgroup is empty again.
  fs::remove(made->folder, error);
  EXPECT_EQ(said, "");
}

// A split with a checksum list held in its copy: the threads it has started by then are
// its copiers and hashers, as many as the CPUs it may use, whatever the machine has.
TEST(RunPolicy, SplitStartsNoMoreThreadsThanItsCpus) {
  if (AffinityCount() < 2) GTEST_SKIP() << "the test needs two CPUs to choose from";
  TestDir dir;
  const std::string source = dir.MakeFile("film.avi", 64 * 1024);
  const std::string said = ChildRun::Run([] { return BindToFirst(2); }, [&] {
    const int before = TasksOfThisProcess();
    int during = 0;
    // Well into the copy: the lock and the door create a file or two before it.
    FaultSeam::OnCall(SysCall::Create, 10, [&] { during = TasksOfThisProcess(); });
    EngineRunner engine;
    const Outcome outcome = engine.Split(source, "1", "", true);
    FaultSeam::Reset();
    if (outcome.kind != Outcome::Kind::Done) return std::string("the split failed");
    // This thread, two copiers and two hashers at most.
    const int started = during - before;
    return started >= 1 && started <= 4 ? std::string() : "started " + std::to_string(started);
  });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace tesmarin
