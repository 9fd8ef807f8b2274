// DeviceKind on Windows: the volume that holds the path, and what its disk tells the
// storage stack of itself (IOCTL_STORAGE_QUERY_PROPERTY, which needs no administrator
// rights): its bus, whether its media are removable, and whether reaching another place
// on it costs a seek. A volume the query cannot reach (a network share, a volume over
// several disks, or what wine offers) is not described, and gets the neutral answer.
#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "engine/sys/DeviceKind.h"
#include "engine/sys/WidePath.h"

namespace tesmarin {

namespace {

// An open handle, closed when done with.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

template <typename Answer>
bool Query(HANDLE device, STORAGE_PROPERTY_ID property, Answer& answer) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = property;
  query.QueryType = PropertyStandardQuery;
  DWORD returned = 0;
  return DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &answer,
                         sizeof answer, &returned, nullptr) &&
         returned >= sizeof answer;
}

}  // namespace

bool DeviceKind::PrefersOneStream(const std::string& path, const std::string& /*sysfs*/) {
  const std::wstring wide = WidePath::Of(path.empty() ? "." : path.c_str());
  if (wide.empty()) return false;
  std::vector<wchar_t> root(wide.size() + 2);
  if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size())))
    return false;
  switch (GetDriveTypeW(root.data())) {
    case DRIVE_REMOVABLE:  // sticks and card readers
    case DRIVE_CDROM:
      return true;
    case DRIVE_FIXED:
      break;
    default:  // network shares, RAM disks, and what the system cannot tell
      return false;
  }
  // "\\?\Volume{...}\" names the volume; without its last "\" it opens the device.
  wchar_t volume[64] = {};
  if (!GetVolumeNameForVolumeMountPointW(root.data(), volume, 64)) return false;
  std::wstring device = volume;
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  // No access asked: a query of properties needs none, and so no administrator.
  const Handle disk{CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr)};
  if (disk.h == INVALID_HANDLE_VALUE) return false;
  // A USB disk may call itself fixed and even free of seeks (an SSD in an enclosure),
  // yet its controller takes one stream best, as on Linux.
  STORAGE_DEVICE_DESCRIPTOR descriptor{};
  if (Query(disk.h, StorageDeviceProperty, descriptor) &&
      (descriptor.BusType == BusTypeUsb || descriptor.RemovableMedia))
    return true;
  DEVICE_SEEK_PENALTY_DESCRIPTOR seek{};
  return Query(disk.h, StorageDeviceSeekPenaltyProperty, seek) && seek.IncursSeekPenalty;
}

}  // namespace tesmarin
