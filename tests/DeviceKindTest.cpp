// Which devices a split copies several pieces to at once, decided from the kernel's
// description of the device that holds the folder (a made-up one here).
#include "NamedRow.h"
#include "engine/sys/DeviceKind.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestDir.h"

namespace tesmarin {
namespace {

using testing::TestDir;

struct DeviceCase {
  const char* name;
  const char* devicePath;  // where the device lies in the tree, below devices/
  const char* rotational;  // "" for none (a partition: its disk, one up, has it)
  const char* removable;
  const char* backingFile;  // a loop device's, or ""
  bool oneStream;
};

TESMARIN_ROW_PRINTS_ITS_NAME(DeviceCase);

class DeviceKindOf : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceKindOf, TellsWhereParallelWritesWouldSeek) {
  const DeviceCase& c = GetParam();
  TestDir dir;
  namespace fs = std::filesystem;
  // The folder's real device number, pointing into a made-up device tree.
  struct stat st {};
  ASSERT_EQ(stat(dir.Path().c_str(), &st), 0);
  const std::string sysfs = dir / "sys";
  const fs::path device = fs::path(sysfs) / "devices" / c.devicePath;
  fs::create_directories(device);
  fs::create_directories(fs::path(sysfs) / "dev/block");
  const fs::path disk = *c.rotational ? device : device.parent_path();
  fs::create_directories(disk / "queue");
  dir.WriteText("sys/" + fs::relative(disk / "queue/rotational", sysfs).string(),
                *c.rotational ? c.rotational : "1");
  dir.WriteText("sys/" + fs::relative(disk / "removable", sysfs).string(), c.removable);
  if (*c.backingFile) {
    fs::create_directories(device / "loop");
    dir.WriteText("sys/" + fs::relative(device / "loop/backing_file", sysfs).string(),
                  std::string(c.backingFile) + "\n");
  }
  const std::string number =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  fs::create_symlink(device, fs::path(sysfs) / "dev/block" / number);

  EXPECT_EQ(DeviceKind::PrefersOneStream(dir.Path(), sysfs), c.oneStream);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceKindOf,
    ::testing::Values(
        DeviceCase{"RotatingDisk", "pci0/ata1/block/sda", "1", "0", "", true},
        DeviceCase{"SolidState", "pci0/nvme0/block/nvme0n1", "0", "0", "", false},
        DeviceCase{"PartitionOfARotatingDisk", "pci0/ata1/block/sda/sda2", "", "0", "", true},
        DeviceCase{"Removable", "pci0/mmc0/block/mmcblk0", "0", "1", "", true},
        // USB sticks often call themselves not rotating; they still write one place at a
        // time best.
        DeviceCase{"UsbStick", "pci0/usb1/1-1/host6/block/sdb", "0", "0", "", true},
        DeviceCase{"Paravirtual", "pci0/virtio1/block/vda", "1", "0", "", false},
        // A loop device goes by its backing file, here on memory.
        DeviceCase{"LoopOnMemory", "virtual/block/loop0", "1", "0", "/dev/shm", false}),
    testing::RowName());

TEST(DeviceKindOfMemory, IsNoDevice) {
  EXPECT_FALSE(DeviceKind::PrefersOneStream("/dev/shm"));
  EXPECT_FALSE(DeviceKind::PrefersOneStream("/proc"));
}

}  // namespace
}  // namespace tesmarin
