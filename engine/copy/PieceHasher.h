#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "engine/copy/ProgressMeter.h"
#include "engine/sys/Sha256.h"

namespace tesmarin {

// Hashes pieces on threads of its own while the run goes on copying: a piece is hashed
// from the page cache right after the kernel has copied it, so that the bytes never pass
// through this program more than once and the hash costs little more than a core that
// would otherwise wait. Memory stays one read buffer per thread and one digest per piece.
class PieceHasher {
 public:
  // threads: how many pieces may be hashed at once; meter counts the bytes hashed.
  PieceHasher(int threads, ProgressMeter& meter, std::stop_token stop);
  PieceHasher(const PieceHasher&) = delete;
  PieceHasher& operator=(const PieceHasher&) = delete;
  // Stops hashing and waits for the threads.
  ~PieceHasher();

  // Hashes bytes [offset, offset + length) of fd as piece k. With ownsFd, the hasher
  // closes fd when done; otherwise fd must stay open until Finish.
  void Add(std::int64_t k, int fd, std::uint64_t offset, std::uint64_t length, bool ownsFd);
  // Waits until every piece added is hashed and answers the digests, piece k's at k.
  // Throws the first error a read met (IoError), or OperationCancelled.
  std::vector<Sha256::Digest> Finish();

 private:
  struct Task {
    std::int64_t k;
    int fd;
    std::uint64_t offset;
    std::uint64_t length;
    bool ownsFd;
  };
  void Work(std::stop_token stop);
  void Hash(const Task& task, Sha256& sha, std::vector<std::byte>& buffer,
            const std::stop_token& stop);

  ProgressMeter& meter_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> queue_;
  std::vector<Sha256::Digest> digests_;
  int busy_ = 0;
  std::exception_ptr error_;
  // After everything it wakes up; the threads last, so they start when all is ready.
  std::stop_callback<std::function<void()>> relay_;
  std::vector<std::jthread> threads_;
};

}  // namespace tesmarin
