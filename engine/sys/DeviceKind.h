#pragma once

#include <string>

namespace tesmarin {

// What kind of device holds a file, as far as copying several ranges at once is
// concerned.
class DeviceKind {
 public:
  // True for a rotating disk, a removable or USB device (sticks and card readers, which
  // often report themselves as rotating anyway): there, writes to several places at once
  // make the head or the controller seek, and one stream is fastest. False for SSDs,
  // memory (tmpfs), paravirtual disks (whose rotating flag is only a default) and
  // anything the system does not describe. A loop device goes by its backing file.
  // sysfs: where the kernel's device tree is mounted.
  [[nodiscard]] static bool PrefersOneStream(const std::string& path,
                                             const std::string& sysfs = "/sys");
};

}  // namespace tesmarin
