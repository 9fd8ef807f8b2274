// What StandardStream does the same on every system: whole reads and writes over the
// system's own wait for the stream.
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "engine/sys/IoError.h"
#include "engine/sys/StandardStream.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

FileFacts StandardStream::Status() const {
  FileFacts facts;
  if (Syscalls::Status(fd_, facts) != 0) throw IoError(errno, name_);
  return facts;
}

bool StandardStream::IsTerminal(int fd) {
  return Syscalls::IsTerminal(fd);
}

std::size_t StandardStream::ReadFull(std::byte* buf, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    Wait(Ready::kToRead);
    const std::int64_t got = Syscalls::Read(fd_, buf + done, count - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      throw IoError(errno, name_);
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void StandardStream::WriteAll(const std::byte* buf, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    Wait(Ready::kToWrite);
    const std::int64_t put = Syscalls::Write(fd_, buf + done, count - done);
    if (put < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      throw IoError(errno, name_);
    }
    // A stream that takes nothing would be waited on for ever.
    if (put == 0) throw IoError(ENOSPC, name_);
    done += static_cast<std::size_t>(put);
  }
}

std::size_t StandardStream::WriteFrom(int in, const std::string& inName, std::uint64_t& offset,
                                      std::size_t count, std::byte* buf, std::size_t bufSize) {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t chunk = std::min(count - done, bufSize);
    if (sendFile_) {
      Wait(Ready::kToWrite);
      const std::int64_t put = Syscalls::SendFile(fd_, in, offset, chunk);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
        continue;
      }
      if (put == 0) break;  // the file ended
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      // Either side may have failed, or the kernel cannot move these bytes itself (an
      // output opened for appending, a stream it does not know): from here on they go
      // through the buffer, where a failure shows whose it is.
      sendFile_ = false;
    }
    const std::int64_t got = Syscalls::Pread(in, buf, chunk, offset);
    if (got < 0) throw IoError(errno, inName);
    if (got == 0) break;
    WriteAll(buf, static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace tesmarin
