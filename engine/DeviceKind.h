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
  // memory (tmpfs) and anything the system does not describe.
  static bool PrefersOneStream(const std::string& path);
};

}  // namespace tesmarin
