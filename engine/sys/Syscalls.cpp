/*
 * Puts two layers around the Linux file calls: a fault seam that can answer in the kernel's place,
 * and a loop that repeats a call cut short by a signal. A method first asks Injected for its kind;
 * a nonzero answer becomes its result, and 0 lets the system call run through RetryOnEintr.
 * Failures are -1 with the reason in errno, so callers must read errno before another call changes
 * it. Close is the exception: it makes the real call whatever the seam says, and makes it once.
 */
#include "engine/sys/Syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/sys/FaultSeam.h"

namespace tesmarin {

namespace {

// Answers the injected errno for this call, or 0 to make the real call.
inline int Injected(SysCall kind) {
  // With the seam off, this test is all it costs a call, and Intercept is not reached.
  if (!FaultSeam::Enabled()) [[likely]]
    return 0;
  return FaultSeam::Intercept(kind);
}

// The callable must answer a negative number and set errno on failure. It may capture by
// reference, as the methods' lambdas do, because it runs only before this function returns.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    auto r = call();
    // errno is looked at only after a negative result: a call that succeeds may leave an old EINTR
    // there.
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

int Syscalls::Open(const char* path, int flags) {
  // The comma expression stores errno, then yields -1.
  if (int err = Injected(SysCall::Open)) return errno = err, -1;
  return RetryOnEintr([&] { return ::open(path, flags | O_CLOEXEC); });
}

int Syscalls::OpenFolder(const char* path) {
  if (int err = Injected(SysCall::OpenFolder)) return errno = err, -1;
  return RetryOnEintr([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

int Syscalls::Create(const char* path, int flags, mode_t mode) {
  if (int err = Injected(SysCall::Create)) return errno = err, -1;
  return RetryOnEintr([&] { return ::open(path, flags | O_CREAT | O_CLOEXEC, mode); });
}

ssize_t Syscalls::Pread(int fd, void* buf, std::size_t count, off_t offset) {
  // kReturnZero is tested before errno is set: it is a marker, not an error number, and becomes 0,
  // which a reader takes for the end of the file.
  if (int err = Injected(SysCall::Read))
    return err == FaultSeam::kReturnZero ? 0 : (errno = err, -1);
  return RetryOnEintr([&] { return ::pread(fd, buf, count, offset); });
}

ssize_t Syscalls::Pwrite(int fd, const void* buf, std::size_t count, off_t offset) {
  if (int err = Injected(SysCall::Write))
    return err == FaultSeam::kReturnZero ? 0 : (errno = err, -1);
  return RetryOnEintr([&] { return ::pwrite(fd, buf, count, offset); });
}

ssize_t Syscalls::Read(int fd, void* buf, std::size_t count) {
  if (int err = Injected(SysCall::Read))
    return err == FaultSeam::kReturnZero ? 0 : (errno = err, -1);
  return RetryOnEintr([&] { return ::read(fd, buf, count); });
}

ssize_t Syscalls::Write(int fd, const void* buf, std::size_t count) {
  if (int err = Injected(SysCall::Write))
    return err == FaultSeam::kReturnZero ? 0 : (errno = err, -1);
  return RetryOnEintr([&] { return ::write(fd, buf, count); });
}

ssize_t Syscalls::SendFile(int out, int in, off_t* inOffset, std::size_t count) {
  if (int err = Injected(SysCall::Copy))
    return err == FaultSeam::kReturnZero ? 0 : (errno = err, -1);
  // With a non-null inOffset the kernel reads from there and moves it on, leaving in's own
  // position alone; null uses and moves that position.
  return RetryOnEintr([&] { return ::sendfile(out, in, inOffset, count); });
}

ssize_t Syscalls::CopyFileRange(int in, off_t* inOffset, int out, off_t* outOffset,
                                std::size_t count) {
  if (int err = Injected(SysCall::Copy))
    return err == FaultSeam::kReturnZero ? 0 : (errno = err, -1);
  return RetryOnEintr([&] { return ::copy_file_range(in, inOffset, out, outOffset, count, 0); });
}

int Syscalls::Rename(const char* from, const char* to) {
  if (int err = Injected(SysCall::Rename)) return errno = err, -1;
  return RetryOnEintr([&] { return ::rename(from, to); });
}

int Syscalls::Link(const char* existing, const char* name) {
  if (int err = Injected(SysCall::Link)) return errno = err, -1;
  return RetryOnEintr([&] { return ::link(existing, name); });
}

int Syscalls::Unlink(const char* path) {
  if (int err = Injected(SysCall::Unlink)) return errno = err, -1;
  return RetryOnEintr([&] { return ::unlink(path); });
}

int Syscalls::Close(int fd) {
  // An injected failure still releases the descriptor, as a real failing close does.
  const int err = Injected(SysCall::Close);
  int r = ::close(fd);
  if (r < 0 && errno == EINTR) r = 0;  // the descriptor is gone; nothing to retry
  // Set after the real close, which could overwrite errno; an injected error also wins over the
  // real result.
  if (err != 0) return errno = err, -1;
  return r;
}

int Syscalls::Fsync(int fd) {
  if (int err = Injected(SysCall::Fsync)) return errno = err, -1;
  return RetryOnEintr([&] { return ::fsync(fd); });
}

int Syscalls::Fdatasync(int fd) {
  if (int err = Injected(SysCall::Fsync)) return errno = err, -1;
  return RetryOnEintr([&] { return ::fdatasync(fd); });
}

int Syscalls::Syncfs(int fd) {
  if (int err = Injected(SysCall::Syncfs)) return errno = err, -1;
  return RetryOnEintr([&] { return ::syncfs(fd); });
}

int Syscalls::StartWriteback(int fd) {
  if (int err = Injected(SysCall::Writeback)) return errno = err, -1;
  return RetryOnEintr([&] { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
}

int Syscalls::Fchmod(int fd, mode_t mode) {
  if (int err = Injected(SysCall::Chmod)) return errno = err, -1;
  return RetryOnEintr([&] { return ::fchmod(fd, mode); });
}

int Syscalls::Futimens(int fd, const struct timespec times[2]) {
  if (int err = Injected(SysCall::Chmod)) return errno = err, -1;
  return RetryOnEintr([&] { return ::futimens(fd, times); });
}

int Syscalls::Fchown(int fd, uid_t owner, gid_t group) {
  if (int err = Injected(SysCall::Chmod)) return errno = err, -1;
  return RetryOnEintr([&] { return ::fchown(fd, owner, group); });
}

int Syscalls::Flock(int fd, int operation) {
  if (int err = Injected(SysCall::Lock)) return errno = err, -1;
  // LOCK_NB is added whatever the caller passes, so a lock held elsewhere gives EWOULDBLOCK
  // instead of a wait.
  return RetryOnEintr([&] { return ::flock(fd, operation | LOCK_NB); });
}

int Syscalls::RangeLock(int fd, int command, struct flock* range) {
  if (int err = Injected(SysCall::Lock)) return errno = err, -1;
  // With a command that waits, such as F_SETLKW, the retry keeps a signal from ending the wait.
  return RetryOnEintr([&] { return ::fcntl(fd, command, range); });
}

int Syscalls::Statvfs(const char* path, struct statvfs* out) {
  if (int err = Injected(SysCall::Statvfs)) return errno = err, -1;
  return RetryOnEintr([&] { return ::statvfs(path, out); });
}

}  // namespace tesmarin
