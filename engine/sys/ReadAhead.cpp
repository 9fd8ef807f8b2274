#include "engine/sys/ReadAhead.h"

#include <algorithm>

#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

// The kernel carries out at most one readahead window's worth (the device's readahead
// setting, or its largest request) of each advice and drops the rest; advice in pieces
// no larger than the smallest such setting is carried out whole. Given back to back, the
// pieces reach the device as one sequential run.
constexpr std::uint64_t kAdvicePiece = std::uint64_t{128} << 10;

}  // namespace

void ReadAhead::AdviseKernel(int fd, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t at = from; at < to; at += kAdvicePiece)
    Syscalls::Advise(fd, at, std::min(kAdvicePiece, to - at), Advice::WillNeed);
}

void ReadAhead::Before(int fd, std::int64_t stream, std::uint64_t offset, std::uint64_t length,
                       std::uint64_t end) {
  // A read that takes the rest of its stream leaves nothing to read ahead: small pieces,
  // read whole, cost no entry and no call.
  if (offset + length >= end) return;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  {
    std::lock_guard lock(mutex_);
    std::uint64_t& advised = advised_.try_emplace(stream, offset).first->second;
    if (advised >= end || offset + length + kWindow / 2 <= advised) return;
    from = std::max(advised, offset);
    to = std::min(end, std::max(from, offset + length) + kWindow);
    advised = to;
  }
  std::lock_guard lock(adviceMutex_);
  advise_(fd, from, to);
}

}  // namespace tesmarin
