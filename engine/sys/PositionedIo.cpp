/*
 * Turns single positioned system calls, which may move fewer bytes than asked, into whole
 * transfers: both loops count the bytes moved and ask again for the rest. The other two methods
 * build on those loops, one adding a length check, the other pacing.
 */
#include "engine/sys/PositionedIo.h"

#include <cerrno>

#include "engine/sys/Durability.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

std::size_t PositionedIo::ReadUpTo(int fd, std::uint64_t offset, std::span<std::byte> out,
                                   const std::string& path) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Memory and file position advance together: of 100 bytes wanted at offset 50, 60 that arrive
    // leave 40 to read at 110.
    const std::int64_t got =
        Syscalls::Pread(fd, out.data() + done, out.size() - done, offset + done);
    if (got < 0) throw IoError(errno, path);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void PositionedIo::ReadExactly(int fd, std::uint64_t offset, std::span<std::byte> out,
                               const std::string& path) {
  if (ReadUpTo(fd, offset, out, path) != out.size()) throw IoError(EIO, path);
}

void PositionedIo::WriteAll(int fd, std::uint64_t offset, std::span<const std::byte> bytes,
                            const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::int64_t put =
        Syscalls::Pwrite(fd, bytes.data() + done, bytes.size() - done, offset + done);
    if (put < 0) throw IoError(errno, path);
    // Without this throw a write that takes nothing would be repeated forever, since done would
    // not grow.
    if (put == 0) throw IoError(ENOSPC, path);
    done += static_cast<std::size_t>(put);
  }
}

void PositionedIo::WriteAllPaced(int fd, std::uint64_t offset, std::span<const std::byte> bytes,
                                 const std::string& path) {
  WriteAll(fd, offset, bytes, path);
  Durability::PaceWriteback(fd, offset, bytes.size());
}

}  // namespace tesmarin
