#include "engine/copy/PieceHasher.h"

#include <algorithm>
#include <cerrno>

#include "engine/sys/IoError.h"
#include "engine/sys/OperationCancelled.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

// Hashed in slices between which a cancel is noticed (8 MiB take about 5 ms): a piece of
// gigabytes takes seconds.
constexpr std::uint64_t kSlice = std::uint64_t{8} << 20;

}  // namespace

PieceHasher::PieceHasher(int threads, ProgressMeter& meter, std::stop_token stop)
    : meter_(meter), relay_(std::move(stop), std::function<void()>([this] {
                              std::lock_guard lock(mutex_);
                              stop_.request_stop();
                              changed_.notify_all();
                            })) {
  for (int t = 0; t < std::max(1, threads); ++t)
    threads_.emplace_back([this](std::stop_token) { Work(stop_.get_token()); });
}

PieceHasher::~PieceHasher() {
  {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
    changed_.notify_all();
  }
  threads_.clear();  // joins
  for (const Task& task : queue_)
    if (task.ownsFd) Syscalls::Close(task.fd);
}

void PieceHasher::Add(std::int64_t k, int fd, std::uint64_t offset, std::uint64_t length,
                      bool ownsFd) {
  std::lock_guard lock(mutex_);
  if (static_cast<std::size_t>(k) >= digests_.size()) digests_.resize(k + 1);
  queue_.push_back({k, fd, offset, length, ownsFd});
  changed_.notify_one();
}

void PieceHasher::Work(std::stop_token stop) {
  Sha256 sha;
  std::vector<std::byte> buffer(Sha256::kBlockSize);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || stop.stop_requested(); });
    if (stop.stop_requested()) return;
    const Task task = queue_.front();
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    try {
      Hash(task, sha, buffer, stop);
    } catch (...) {
      lock.lock();
      if (!error_) error_ = std::current_exception();
      stop_.request_stop();
      lock.unlock();
    }
    if (task.ownsFd) Syscalls::Close(task.fd);
    lock.lock();
    --busy_;
    changed_.notify_all();
  }
}

void PieceHasher::Hash(const Task& task, Sha256& sha, std::vector<std::byte>& buffer,
                       const std::stop_token& stop) {
  for (std::uint64_t done = 0; done < task.length;) {
    if (stop.stop_requested()) throw OperationCancelled();
    const std::uint64_t slice = std::min(kSlice, task.length - done);
    if (!sha.UpdateFromFile(task.fd, task.offset + done, slice, buffer)) throw IoError(errno, "");
    done += slice;
    meter_.Add(slice);
  }
  const Sha256::Digest digest = sha.Final();
  std::lock_guard lock(mutex_);
  digests_[static_cast<std::size_t>(task.k)] = digest;
}

std::vector<Sha256::Digest> PieceHasher::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return (queue_.empty() && busy_ == 0) || stop_.stop_requested(); });
  // A worker that failed has stopped the others: wait for them to put their tasks down.
  changed_.wait(lock, [&] { return busy_ == 0; });
  if (error_) std::rethrow_exception(error_);
  if (stop_.stop_requested()) throw OperationCancelled();
  return std::move(digests_);
}

}  // namespace tesmarin
