/*
 * Runs one sync call on a folder's descriptor, throwing IoError on real failures, and separately
 * starts write-back early during long writes.
 */
#include "engine/sys/Durability.h"

#include <cerrno>

#include "engine/api/PathRules.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"
#include "engine/sys/UniqueFd.h"

namespace tesmarin {

namespace {

template <typename Sync>
void WithFolder(const std::string& folder, Sync sync) {
  const std::string path = PathRules::FolderOrDot(folder);
  const UniqueFd fd(Syscalls::OpenFolder(path.c_str()));
  if (!fd.Valid()) throw IoError(errno, path);
  const int r = sync(fd.Get());
  // Taken straight after sync, before another call can change errno; it means something only when
  // r is not 0.
  const int err = errno;
  // Some filesystems cannot sync a folder and say so; there is nothing more to do there.
  if (r != 0 && err != EINVAL && err != EROFS && err != EOPNOTSUPP) throw IoError(err, path);
}

}  // namespace

void Durability::SyncFilesystem(const std::string& folder) {
  WithFolder(folder, [](int fd) { return Syscalls::Syncfs(fd); });
}

void Durability::SyncFolder(const std::string& folder) {
  WithFolder(folder, [](int fd) { return Syscalls::Fsync(fd); });
}

void Durability::PaceWriteback(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
  // Compares whole 8 MiB steps before and after: 2 MiB written at 7 MiB gives 1 > 0 and starts
  // write-back, the next 2 MiB at 9 MiB gives 1 > 1 and does not.
  if ((offset + length) / kWritebackStep > offset / kWritebackStep) Syscalls::StartWriteback(fd);
}

}  // namespace tesmarin
