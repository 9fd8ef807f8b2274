// StandardStream on Linux: poll(2) waits for the stream and for an eventfd that a stop
// makes readable.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/IoError.h"
#include "engine/sys/StandardStream.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

StandardStream::StandardStream(int fd, std::string name, std::stop_token stop)
    : fd_(fd),
      name_(std::move(name)),
      stop_(std::move(stop)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_.Valid()) throw IoError(errno, name_);
  // A pipe holds 64 KiB unless asked for more, and its reader then wakes for every 64
  // KiB: a split from a pipe of 1 MiB took half the time (docs/PERFORMANCE.md). Only
  // ever larger, and only as far as the system lets any user (pipe-max-size); a stream
  // that is no pipe says no.
  const int size = ::fcntl(fd_, F_GETPIPE_SZ);
  if (size > 0 && size < kPipeSize) ::fcntl(fd_, F_SETPIPE_SZ, kPipeSize);
}

FileFacts StandardStream::Status() const {
  FileFacts facts;
  if (Syscalls::Status(fd_, facts) != 0) throw IoError(errno, name_);
  return facts;
}

bool StandardStream::IsTerminal(int fd) {
  return Syscalls::IsTerminal(fd);
}

void StandardStream::Wait(short events) {
  // The callback only writes to the eventfd, which never blocks: a stop requested from
  // any thread, at any time, wakes the poll below or the next one.
  const int wake = wake_.Get();
  const std::stop_callback onStop(stop_, [wake] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
  });
  for (;;) {
    OperationCancelled::ThrowIfRequested(stop_);
    pollfd fds[2] = {{fd_, events, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw IoError(errno, name_);
    }
    OperationCancelled::ThrowIfRequested(stop_);
    // An error or a hang-up shows in the read or write that follows.
    if (fds[0].revents != 0) return;
  }
}

std::size_t StandardStream::ReadFull(std::byte* buf, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    Wait(POLLIN);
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
    Wait(POLLOUT);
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
      Wait(POLLOUT);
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
