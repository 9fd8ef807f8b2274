#include "engine/copy/PieceHasher.h"

#include <algorithm>
#include <cerrno>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/IoError.h"

namespace tesmarin {

namespace {

// Hashed in slices between which a cancel is noticed (8 MiB take about 5 ms): a piece of
// gigabytes takes seconds.
constexpr std::uint64_t kSlice = std::uint64_t{8} << 20;

}  // namespace

PieceHasher::PieceHasher(int threads, ProgressMeter& meter, std::stop_token stop, OnDigest onDigest,
                         bool fromDevice, OnBlocks onBlocks)
    : meter_(meter),
      limit_(static_cast<std::size_t>(QueueLimit(std::max(1, threads)))),
      onDigest_(std::move(onDigest)),
      onBlocks_(std::move(onBlocks)),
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
  queue_.clear();  // closes the descriptors the hasher owns
}

void PieceHasher::Add(std::int64_t k, UniqueFd fd, std::uint64_t offset, std::uint64_t length) {
  const int at = fd.Get();
  Queue({k, at, offset, length, std::move(fd)});
}

void PieceHasher::Add(std::int64_t k, int fd, std::uint64_t offset, std::uint64_t length) {
  Queue({k, fd, offset, length, UniqueFd()});
}

void PieceHasher::Queue(Task task) {
  const std::stop_token stop = group_.Token();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < limit_ || stop.stop_requested(); });
  // Stopped: Finish throws why; the piece goes unhashed, its descriptor closed.
  if (stop.stop_requested()) return;
  queue_.push_back(std::move(task));
  changed_.notify_all();
}

void PieceHasher::Work(const std::stop_token& stop) {
  Sha256 sha;
  // As large as the pieces need, up to the hash's own block: small pieces on many threads
  // cost small buffers.
  std::vector<std::byte> buffer;
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || closing_ || stop.stop_requested(); });
      if (stop.stop_requested() || queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();  // room for the next piece
    }
    const auto want =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(task.length, 1, Sha256::kBlockSize));
    if (buffer.size() < want) buffer.resize(want);
    Hash(task, sha, buffer, stop);  // the task's own descriptor closes as it goes
  }
}

void PieceHasher::Hash(const Task& task, Sha256& sha, std::vector<std::byte>& buffer,
                       const std::stop_token& stop) {
  if (!onBlocks_) {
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
    std::lock_guard lock(delivering_);
    onDigest_(task.k, digest);
    return;
  }
  // The blocks too, from the same reads: the digest (when wanted) and the blocks are of
  // one and the same bytes.
  WrittenBlocks::Builder blocks;
  for (std::uint64_t done = 0, slice = 0; done < task.length;) {
    if (done >= slice) {
      slice = done + kSlice;
      OperationCancelled::ThrowIfRequested(stop);
      if (fromDevice_)
        ahead_.Before(task.fd, task.k, task.offset + done, std::min(kSlice, task.length - done),
                      task.offset + task.length);
    }
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>({buffer.size(), task.length - done, WrittenBlocks::kBlock}));
    const std::int64_t got = Syscalls::Pread(task.fd, buffer.data(), want, task.offset + done);
    if (got < 0) throw IoError(errno, "");
    // A piece that shrank must never pass for a whole one.
    if (got == 0) throw IoError(EIO, "");
    const std::span<const std::byte> bytes(buffer.data(), static_cast<std::size_t>(got));
    if (onDigest_) sha.Update(bytes.data(), bytes.size());
    blocks.Add(bytes);
    done += static_cast<std::uint64_t>(got);
    meter_.Add(fromDevice_ ? ProgressMeter::Work::Medium : ProgressMeter::Work::Cached,
               static_cast<std::uint64_t>(got));
  }
  const Sha256::Digest digest = onDigest_ ? sha.Final() : Sha256::Digest{};
  std::lock_guard lock(delivering_);
  if (onDigest_) onDigest_(task.k, digest);
  onBlocks_(task.k, blocks.Take());
}

void PieceHasher::Finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  group_.Wait();
}

}  // namespace tesmarin

namespace tesmarin {

bool PieceHasher::HashesTo(int fd, std::uint64_t offset, std::uint64_t length,
                           const Sha256::Digest& digest, const std::stop_token& stop) {
  Sha256 sha;
  std::vector<std::byte> buffer(Sha256::kBlockSize);
  for (std::uint64_t done = 0; done < length;) {
    OperationCancelled::ThrowIfRequested(stop);
    const std::uint64_t slice = std::min(kSlice, length - done);
    if (!sha.UpdateFromFile(fd, offset + done, slice, buffer)) return false;
    done += slice;
  }
  return sha.Final() == digest;
}

}  // namespace tesmarin
