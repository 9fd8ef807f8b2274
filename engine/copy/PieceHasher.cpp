#include "engine/copy/PieceHasher.h"

#include <algorithm>
#include <cerrno>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

// Hashed in slices between which a cancel is noticed (8 MiB take about 5 ms): a piece of
// gigabytes takes seconds.
constexpr std::uint64_t kSlice = std::uint64_t{8} << 20;

}  // namespace

PieceHasher::PieceHasher(int threads, ProgressMeter& meter, std::stop_token stop, bool fromDevice)
    : meter_(meter),
      limit_(static_cast<std::size_t>(QueueLimit(std::max(1, threads)))),
      fromDevice_(fromDevice),
      group_(std::move(stop)),
      wake_(group_.Token(), std::function<void()>([this] {
              std::lock_guard lock(mutex_);
              changed_.notify_all();
            })) {
  for (int t = 0; t < std::max(1, threads); ++t)
    group_.Spawn([this](std::stop_token token) { Work(token); });
}

PieceHasher::~PieceHasher() {
  group_.Stop();
  std::lock_guard lock(mutex_);
  for (const Task& task : queue_)
    if (task.ownsFd) Syscalls::Close(task.fd);
  queue_.clear();
}

void PieceHasher::Add(std::int64_t k, int fd, std::uint64_t offset, std::uint64_t length,
                      bool ownsFd) {
  const std::stop_token stop = group_.Token();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < limit_ || stop.stop_requested(); });
  if (stop.stop_requested()) {
    // Finish throws why it stopped; the piece goes unhashed.
    if (ownsFd) Syscalls::Close(fd);
    return;
  }
  if (static_cast<std::size_t>(k) >= digests_.size()) digests_.resize(k + 1);
  queue_.push_back({k, fd, offset, length, ownsFd});
  changed_.notify_all();
}

void PieceHasher::Work(const std::stop_token& stop) {
  Sha256 sha;
  std::vector<std::byte> buffer(Sha256::kBlockSize);
  for (;;) {
    Task task{};
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || closing_ || stop.stop_requested(); });
      if (stop.stop_requested() || queue_.empty()) return;
      task = queue_.front();
      queue_.pop_front();
      changed_.notify_all();  // room for the next piece
    }
    try {
      Hash(task, sha, buffer, stop);
    } catch (...) {
      if (task.ownsFd) Syscalls::Close(task.fd);
      throw;
    }
    if (task.ownsFd) Syscalls::Close(task.fd);
  }
}

void PieceHasher::Hash(const Task& task, Sha256& sha, std::vector<std::byte>& buffer,
                       const std::stop_token& stop) {
  for (std::uint64_t done = 0; done < task.length;) {
    OperationCancelled::ThrowIfRequested(stop);
    const std::uint64_t slice = std::min(kSlice, task.length - done);
    if (fromDevice_)
      ahead_.Before(task.fd, task.k, task.offset + done, slice, task.offset + task.length);
    if (!sha.UpdateFromFile(task.fd, task.offset + done, slice, buffer)) throw IoError(errno, "");
    done += slice;
    meter_.Add(fromDevice_ ? ProgressMeter::Work::Medium : ProgressMeter::Work::Cached, slice);
  }
  const Sha256::Digest digest = sha.Final();
  std::lock_guard lock(mutex_);
  digests_[static_cast<std::size_t>(task.k)] = digest;
}

std::vector<Sha256::Digest> PieceHasher::Finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  group_.Wait();
  std::lock_guard lock(mutex_);
  return std::move(digests_);
}

}  // namespace tesmarin
