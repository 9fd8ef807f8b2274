#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

#include "engine/copy/ProgressMeter.h"
#include "engine/sys/ReadAhead.h"
#include "engine/sys/ReadBack.h"
#include "engine/sys/Sha256.h"
#include "engine/sys/TaskGroup.h"
#include "engine/sys/UniqueFd.h"

namespace tesmarin {

// Hashes pieces on threads of its own while the run goes on copying: a piece is hashed
// from the page cache right after the kernel has copied it, so that the bytes never pass
// through this program more than once and the hash costs little more than a core that
// would otherwise wait. Memory stays one read buffer per thread: each digest goes to the
// caller as soon as it is made, and the pieces waiting for a thread are few (Add waits
// while the queue is full), so a set of any size keeps a bounded number of files open
// and a bounded number of digests in memory.
class PieceHasher {
 public:
  // Takes piece k's digest, on one of the hasher's threads, one call at a time, in the
  // order the pieces are done (not always that of their numbers). What it throws ends
  // the hashing and comes out of Finish.
  using OnDigest = std::function<void(std::int64_t k, const Sha256::Digest& digest)>;
  // Takes piece k's bytes block by block (WrittenBlocks), in the same way, from the same
  // reads: what a read-back of the piece from its medium is compared with.
  using OnBlocks = std::function<void(std::int64_t k, WrittenBlocks blocks)>;

  // threads: how many pieces may be hashed at once; meter counts the bytes hashed.
  // fromDevice: the pieces are read from their device rather than from the page cache
  // they were just written to or copied through, so each is read ahead in windows.
  // onDigest or onBlocks may be empty: what nobody takes is not computed.
  PieceHasher(int threads, ProgressMeter& meter, std::stop_token stop, OnDigest onDigest,
              bool fromDevice = false, OnBlocks onBlocks = {});
  PieceHasher(const PieceHasher&) = delete;
  PieceHasher& operator=(const PieceHasher&) = delete;
  // Stops hashing and waits for the threads.
  ~PieceHasher();

  // Hashes bytes [offset, offset + length) of fd as piece k; the hasher owns fd from now
  // on, and closes it when done (or when it stops). Waits while the queue holds as many
  // pieces as it may.
  void Add(std::int64_t k, UniqueFd fd, std::uint64_t offset, std::uint64_t length);
  // The same from a descriptor that stays the caller's, and must stay open until Finish.
  void Add(std::int64_t k, int fd, std::uint64_t offset, std::uint64_t length);
  // Waits until every piece added is hashed and its digest taken. Throws the first error
  // a read or onDigest met, or OperationCancelled.
  void Finish();

  // Whether bytes [offset, offset + length) of fd hash to digest, on this thread: for the
  // few pieces a run must look at once more. False when they cannot all be read. Throws
  // OperationCancelled.
  [[nodiscard]] static bool HashesTo(int fd, std::uint64_t offset, std::uint64_t length,
                                     const Sha256::Digest& digest, const std::stop_token& stop);

  // Pieces that may wait for a thread, besides those being hashed: enough to keep every
  // thread busy, few enough that their descriptors never come near a process's limit.
  static int QueueLimit(int threads) { return 2 * threads + 8; }

 private:
  struct Task {
    std::int64_t k = 0;
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    UniqueFd owned;  // fd, when the hasher owns it
  };
  void Queue(Task task);
  void Work(const std::stop_token& stop);
  void Hash(const Task& task, Sha256& sha, std::vector<std::byte>& buffer,
            const std::stop_token& stop);

  ProgressMeter& meter_;
  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> queue_;
  OnDigest onDigest_;
  OnBlocks onBlocks_;
  std::mutex delivering_;  // onDigest_ is called by one thread at a time
  // Each thread reads a piece of its own, side by side with the others': with fromDevice,
  // each piece is a stream of the read-ahead, so that a rotating disk does not seek
  // between them. Where the pieces are in the page cache the advice would only cost.
  bool fromDevice_;
  ReadAhead ahead_;
  bool closing_ = false;  // Finish: the threads end once the queue is empty
  TaskGroup group_;
  // Wakes every waiter when the group stops; then the threads start, once all is ready.
  std::stop_callback<std::function<void()>> wake_;
};

}  // namespace tesmarin
