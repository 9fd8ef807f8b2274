#pragma once

#include <cstdint>
#include <stdexcept>
#include <stop_token>

namespace tesmarin {

// Thrown out of an operation that the user cancelled. It is no error: the operation has
// been undone like a failed one, and the front end tells the user "已取消！".
class OperationCancelled : public std::runtime_error {
 public:
  OperationCancelled() : std::runtime_error("cancelled") {}

  // How many files a loop over a set's files (a commit's renames, a journal's lines, the
  // looks at a folder's pieces) handles between two cancel checks: a stop is seen at once,
  // and costs nothing.
  static constexpr std::int64_t kFilesBetweenChecks = 1024;

  // The one cancel check: throws once stop has been requested, whenever that was.
  static void ThrowIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) throw OperationCancelled();
  }
  // The same in a loop over files, at its n-th file: once every kFilesBetweenChecks.
  static void ThrowIfRequestedAt(std::int64_t n, const std::stop_token& stop) {
    if (n % kFilesBetweenChecks == 0) ThrowIfRequested(stop);
  }
};

}  // namespace tesmarin
