// StandardStream on Linux: poll(2) waits for the stream and for an eventfd that a stop
// makes readable.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/IoError.h"
#include "engine/sys/StandardStream.h"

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

void StandardStream::Wait(Ready ready) {
  // The callback only writes to the eventfd, which never blocks: a stop requested from
  // any thread, at any time, wakes the poll below or the next one.
  const int wake = wake_.Get();
  const std::stop_callback onStop(stop_, [wake] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
  });
  for (;;) {
    OperationCancelled::ThrowIfRequested(stop_);
    const short events = ready == Ready::kToRead ? POLLIN : POLLOUT;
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

}  // namespace tesmarin
