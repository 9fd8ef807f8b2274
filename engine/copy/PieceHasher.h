#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <vector>

#include "engine/copy/ProgressMeter.h"
#include "engine/sys/ReadAhead.h"
#include "engine/sys/Sha256.h"
#include "engine/sys/TaskGroup.h"

namespace tesmarin {

// Hashes pieces on threads of its own while the run goes on copying: a piece is hashed
// from the page cache right after the kernel has copied it, so that the bytes never pass
// through this program more than once and the hash costs little more than a core that
// would otherwise wait. Memory stays one read buffer per thread and one digest per piece,
// and the pieces waiting for a thread are few: Add waits while the queue is full, so a
// set of any size keeps a bounded number of files open.
class PieceHasher {
 public:
  // threads: how many pieces may be hashed at once; meter counts the bytes hashed.
  // fromDevice: the pieces are read from their device rather than from the page cache
  // they were just written to or copied through, so each is read ahead in windows.
  PieceHasher(int threads, ProgressMeter& meter, std::stop_token stop, bool fromDevice = false);
  PieceHasher(const PieceHasher&) = delete;
  PieceHasher& operator=(const PieceHasher&) = delete;
  // Stops hashing and waits for the threads.
  ~PieceHasher();

  // Hashes bytes [offset, offset + length) of fd as piece k. With ownsFd, the hasher
  // closes fd when done (or when it stops); otherwise fd must stay open until Finish.
  // Waits while the queue holds as many pieces as it may.
  void Add(std::int64_t k, int fd, std::uint64_t offset, std::uint64_t length, bool ownsFd);
  // Waits until every piece added is hashed and answers the digests, piece k's at k.
  // Throws the first error a read met (IoError), or OperationCancelled.
  std::vector<Sha256::Digest> Finish();

  // Pieces that may wait for a thread, besides those being hashed: enough to keep every
  // thread busy, few enough that their descriptors never come near a process's limit.
  static int QueueLimit(int threads) { return 2 * threads + 8; }

 private:
  struct Task {
    std::int64_t k;
    int fd;
    std::uint64_t offset;
    std::uint64_t length;
    bool ownsFd;
  };
  void Work(const std::stop_token& stop);
  void Hash(const Task& task, Sha256& sha, std::vector<std::byte>& buffer,
            const std::stop_token& stop);

  ProgressMeter& meter_;
  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> queue_;
  std::vector<Sha256::Digest> digests_;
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
