// DeviceKind on Linux: the kernel's device tree in sysfs says what each block device is.
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <fstream>
#include <string>

#include "engine/sys/DeviceKind.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

namespace {

// The first line of a sysfs attribute, or "".
std::string Attribute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string Resolved(const std::string& path) {
  return FileQueries::LinkTarget(path).value_or("");
}

bool OnOneStreamDevice(const std::string& path, const std::string& sysfs, int depth) {
  const auto facts = FileQueries::Stat(path.empty() ? "." : path);
  const auto device = facts ? static_cast<dev_t>(facts->id.volume) : dev_t{0};
  if (::major(device) == 0) return false;  // tmpfs, overlay and other virtual ones
  const std::string dev = sysfs + "/dev/block/" + std::to_string(::major(device)) + ":" +
                          std::to_string(::minor(device));
  const std::string where = Resolved(dev);
  // A loop device is as good as the device under its backing file.
  const std::string backing = Attribute(dev + "/loop/backing_file");
  if (!backing.empty()) return depth < 4 && OnOneStreamDevice(backing, sysfs, depth + 1);
  if (where.find("/usb") != std::string::npos) return true;
  // A partition's queue and removable flag belong to its disk, one folder up.
  for (const std::string& disk : {dev, dev + "/.."}) {
    const std::string rotational = Attribute(disk + "/queue/rotational");
    if (rotational.empty()) continue;
    if (Attribute(disk + "/removable") == "1") return true;
    // A paravirtual disk reports itself as rotating unless the host says otherwise: the
    // flag is a default there, not a fact, and such disks measured faster side by side.
    if (where.find("/virtio") != std::string::npos) return false;
    return rotational == "1";
  }
  return false;
}

}  // namespace

bool DeviceKind::PrefersOneStream(const std::string& path, const std::string& sysfs) {
  return OnOneStreamDevice(path, sysfs, 0);
}

}  // namespace tesmarin
