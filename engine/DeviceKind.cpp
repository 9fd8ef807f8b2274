#include "DeviceKind.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <unistd.h>

#include <fstream>

#include "FileQueries.h"

namespace tesmarin {

namespace {

// The first character of a sysfs attribute, or 0.
char Attribute(const std::string& path) {
  std::ifstream in(path);
  char c = 0;
  in.get(c);
  return in ? c : 0;
}

}  // namespace

bool DeviceKind::PrefersOneStream(const std::string& path) {
  const auto st = FileQueries::Stat(path.empty() ? "." : path);
  if (!st || ::major(st->st_dev) == 0) return false;  // tmpfs, overlay and other virtual ones
  const std::string dev = "/sys/dev/block/" + std::to_string(::major(st->st_dev)) + ":" +
                          std::to_string(::minor(st->st_dev));
  // A partition's queue and removable flag belong to its disk, one folder up.
  for (const std::string& disk : {dev, dev + "/.."}) {
    const char rotational = Attribute(disk + "/queue/rotational");
    if (rotational == 0) continue;
    if (rotational == '1' || Attribute(disk + "/removable") == '1') return true;
    char target[4096];
    const ssize_t n = ::readlink(dev.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)).find("/usb") != std::string::npos)
      return true;
    return false;
  }
  return false;
}

}  // namespace tesmarin
