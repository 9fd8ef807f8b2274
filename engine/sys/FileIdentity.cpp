/*
 * Reduces a stat result to the four values that identify a file, compares them with a later stat,
 * and decides from the filesystem type whether the inode number may take part.
 */
#include "engine/sys/FileIdentity.h"

#include <sys/vfs.h>

#include "engine/api/PathRules.h"

namespace tesmarin {

namespace {

// statfs's f_type of the filesystems whose inode numbers are made up while mounted.
constexpr long kFuse = 0x65735546;
constexpr long kFat = 0x4d44;  // msdos and vfat
constexpr long kExfat = 0x2011BAB0;

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_ino)};
}

bool FileIdentity::Matches(const struct stat& st, bool inodesKept) const {
  const FileIdentity found = Of(st);
  return found.size == size && found.seconds == seconds && found.nanoseconds == nanoseconds &&
         (!inodesKept || found.inode == inode);
}

bool FileIdentity::KeepsInodes(const std::string& folder) {
  struct statfs fs {};
  // A filesystem that cannot be asked counts as one that makes its numbers up, so that Matches,
  // given this answer, compares length and time alone.
  if (::statfs(PathRules::FolderOrDot(folder).c_str(), &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return type != kFuse && type != kFat && type != kExfat;
}

}  // namespace tesmarin
