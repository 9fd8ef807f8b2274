#pragma once

#include <cstdint>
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

  // After a write of length bytes at offset of fd, starts the file's write-back without
  // waiting when the write took it past another multiple of kWritebackStep. Only a hint:
  // a failure here is no error. Left to the kernel, a file's write-back would start only
  // at the sync at the end (below its threshold of dirty memory, a tenth of the memory or
  // so), and the device would idle while the bytes are copied or coded.
  static void PaceWriteback(int fd, std::uint64_t offset, std::uint64_t length) noexcept;
  // Far larger than one write, so that files written side by side, each started this
  // often, still lie on the device in long runs.
  static constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
};

}  // namespace tesmarin
