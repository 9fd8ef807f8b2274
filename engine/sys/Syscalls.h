#pragma once

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace tesmarin {

// The system calls under the file layer, each retried on EINTR (close excepted: Linux
// releases the descriptor even then, so a retry could close someone else's file), and
// each passing through the fault seam. They answer like the calls they wrap: -1 and errno
// on failure.
class Syscalls {
 public:
  static int Open(const char* path, int flags);
  // A folder for reading: to sync it, or to lock on it.
  static int OpenFolder(const char* path);
  static int Create(const char* path, int flags, mode_t mode);
  static ssize_t Pread(int fd, void* buf, std::size_t count, off_t offset);
  static ssize_t Pwrite(int fd, const void* buf, std::size_t count, off_t offset);
  // At the descriptor's own position: a stream (a pipe, a terminal), which has no other.
  static ssize_t Read(int fd, void* buf, std::size_t count);
  static ssize_t Write(int fd, const void* buf, std::size_t count);
  // sendfile(2): count bytes of the file in from *inOffset to the stream or file out.
  static ssize_t SendFile(int out, int in, off_t* inOffset, std::size_t count);
  static ssize_t CopyFileRange(int in, off_t* inOffset, int out, off_t* outOffset,
                               std::size_t count);
  static int Rename(const char* from, const char* to);
  // A second name for an existing file. Filesystems without hard links (FAT, exFAT)
  // answer EPERM or EOPNOTSUPP.
  static int Link(const char* existing, const char* name);
  static int Unlink(const char* path);
  static int Close(int fd);
  static int Fsync(int fd);
  static int Fdatasync(int fd);
  // Everything written to the filesystem that holds fd, data and names, on the device.
  static int Syncfs(int fd);
  // Starts writing the file's dirty pages to the device without waiting for them.
  static int StartWriteback(int fd);
  // A new file this long starts its write-back as soon as it is whole, so that the one
  // sync before a commit finds little left; smaller ones are left to that sync, which
  // writes them together more cheaply.
  static constexpr std::uint64_t kEarlyWritebackFrom = std::uint64_t{1} << 20;
  static int Fchmod(int fd, mode_t mode);
  // futimens(2): the file's access and modification times.
  static int Futimens(int fd, const struct timespec times[2]);
  static int Fchown(int fd, uid_t owner, gid_t group);
  // flock(2): LOCK_SH or LOCK_EX, always with LOCK_NB.
  static int Flock(int fd, int operation);
  // fcntl(2) with F_OFD_SETLK (never waiting) or F_OFD_GETLK: a lock on a range of bytes
  // that belongs to the open file, as flock's do, and may be taken on a folder.
  static int RangeLock(int fd, int command, struct flock* range);
  static int Statvfs(const char* path, struct statvfs* out);
};

}  // namespace tesmarin
