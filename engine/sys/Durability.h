#pragma once

#include <string>

namespace tesmarin {

// Putting what a run wrote on the device, so that a reported success survives a power
// cut. Each throws IoError when the system reports that it could not.
class Durability {
 public:
  // Everything written to the filesystem that holds folder: one call for any number of
  // files, where syncing each file would cost a flush per file.
  static void SyncFilesystem(const std::string& folder);
  // The folder's entries: names created, renamed or removed in it.
  static void SyncFolder(const std::string& folder);
};

}  // namespace tesmarin
