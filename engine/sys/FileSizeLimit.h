#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tesmarin {

// The largest file a filesystem keeps, where it is smaller than any file a run could
// write: FAT (FAT12/16/32, through the kernel as vfat or msdos, or through FUSE) stores a
// file's length in 32 bits. A run that would write more there is refused before it
// copies, instead of failing with "File too large" after minutes of copying.
class FileSizeLimit {
 public:
  static constexpr std::uint64_t kFat = (std::uint64_t{1} << 32) - 1;

  // The limit of the filesystem holding folder ("" for the current one), or nothing when
  // it has none that matters or cannot be told. One look at the folder's filesystem
  // (FileQueries::Folder).
  [[nodiscard]] static std::optional<std::uint64_t> Of(const std::string& folder);
  // The filesystem type of a FUSE mount's line in /proc/self/mountinfo ("fuse.fusefat"),
  // for the mount whose device is major:minor; "" when not found.
  [[nodiscard]] static std::string FuseType(const std::string& mountinfo, unsigned major,
                                            unsigned minor);
  // The filesystem type behind a FUSE folder ("fuse.fusefat", "fuseblk"), or "" when the
  // folder is no FUSE mount or cannot be told.
  [[nodiscard]] static std::string FuseTypeOf(const std::string& folder);
  // Whether a FUSE type is one of FAT's (exFAT is not).
  [[nodiscard]] static bool FatType(const std::string& type);
};

}  // namespace tesmarin
