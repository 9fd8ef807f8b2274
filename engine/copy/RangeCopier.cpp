#include "engine/copy/RangeCopier.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/Durability.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

// copy_file_range refuses in these ways when it cannot serve this pair of files (no
// support, another filesystem, special files, limits); read/write may still work.
bool KernelRefused(int err) {
  switch (err) {
    case ENOSYS:
    case EXDEV:
    case EOPNOTSUPP:
    case EINVAL:
    case EBADF:
    case EPERM:
    case ETXTBSY:
    case EFBIG:
      return true;
    default:
      return false;
  }
}

constexpr auto kFastCall = std::chrono::milliseconds(15);
constexpr auto kSlowCall = std::chrono::milliseconds(60);

}  // namespace

RangeCopier::RangeCopier(TransferState& state, const CopyOptions& options, std::stop_token stop,
                         ProgressMeter& meter, bool onRunThread)
    : state_(state),
      options_(options),
      stop_(std::move(stop)),
      meter_(meter),
      onRunThread_(onRunThread),
      useKernel_(options.path == CopyOptions::Path::Auto),
      chunk_(std::clamp(options.firstChunk, options.minChunk, options.maxChunk)) {}

void RangeCopier::CheckCancel() const {
  OperationCancelled::ThrowIfRequested(stop_);
}

void RangeCopier::Copy(FileSlot& in, FileSlot& out, std::uint64_t count) {
  if (useKernel_) count = CopyInKernel(in, out, count);
  if (count > 0) CopyThroughBuffer(in, out, count);
}

std::uint64_t RangeCopier::CopyInKernel(FileSlot& in, FileSlot& out, std::uint64_t count) {
  while (count > 0) {
    CheckCancel();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk_));
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t r =
        Syscalls::CopyFileRange(in.Fd(), in.Position(), out.Fd(), out.Position(), want);
    if (r < 0) {
      if (!KernelRefused(errno)) out.Fail(errno);
      useKernel_ = false;  // go on from the current offsets through the buffer
      return count;
    }
    if (r == 0) {
      // Either the kernel cannot copy this file (some filesystems answer 0), or the input
      // ended early; the read/write path tells the two apart.
      useKernel_ = false;
      return count;
    }
    count -= static_cast<std::uint64_t>(r);
    Advance(static_cast<std::uint64_t>(r));
    Pace(out, static_cast<std::uint64_t>(r));

    const auto took = std::chrono::steady_clock::now() - start;
    if (static_cast<std::size_t>(r) == want) {
      if (took < kFastCall)
        chunk_ = std::min(chunk_ * 2, options_.maxChunk);
      else if (took > kSlowCall)
        chunk_ = std::max(chunk_ / 2, options_.minChunk);
    }
  }
  return 0;
}

void RangeCopier::CopyThroughBuffer(FileSlot& in, FileSlot& out, std::uint64_t count) {
  std::byte* buf = state_.TransferBuf(options_.blockSize);
  while (count > 0) {
    CheckCancel();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, options_.blockSize));
    const std::size_t got = in.Read(buf, want);
    if (got == 0) in.Fail(EIO);  // the input is shorter than it was when we started
    out.WriteAll(buf, got);
    count -= got;
    Advance(got);
    Pace(out, got);
  }
}

void RangeCopier::Pace(FileSlot& out, std::uint64_t bytes) {
  Durability::PaceWriteback(out.Fd(), out.Position() - bytes, bytes);
}

void RangeCopier::Advance(std::uint64_t bytes) {
  meter_.Add(bytes);
  if (onRunThread_) meter_.ReportIfDue();
}

}  // namespace tesmarin
