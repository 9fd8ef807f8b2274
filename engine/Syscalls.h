#pragma once

#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>

namespace tesmarin {

// The system calls under the file layer, each retried on EINTR (close excepted: Linux
// releases the descriptor even then, so a retry could close someone else's file), and
// each passing through the fault seam. They answer like the calls they wrap: -1 and errno
// on failure.
class Syscalls {
 public:
  static int Open(const char* path, int flags);
  static int Create(const char* path, int flags, mode_t mode);
  static ssize_t Pread(int fd, void* buf, std::size_t count, off_t offset);
  static ssize_t Pwrite(int fd, const void* buf, std::size_t count, off_t offset);
  static ssize_t CopyFileRange(int in, off_t* inOffset, int out, off_t* outOffset,
                               std::size_t count);
  static int Rename(const char* from, const char* to);
  // Swaps two names atomically (renameat2 with RENAME_EXCHANGE). Filesystems without it
  // answer EINVAL.
  static int Exchange(const char* a, const char* b);
  static int Unlink(const char* path);
  static int Close(int fd);
  static int Fsync(int fd);
  static int Statvfs(const char* path, struct statvfs* out);
};

}  // namespace tesmarin
