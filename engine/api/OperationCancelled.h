#pragma once

#include <stdexcept>
#include <stop_token>

namespace tesmarin {

// Thrown out of an operation that the user cancelled. It is no error: the operation has
// been undone like a failed one, and the front end tells the user "已取消！".
class OperationCancelled : public std::runtime_error {
 public:
  OperationCancelled() : std::runtime_error("cancelled") {}

  // The one cancel check: throws once stop has been requested, whenever that was.
  static void ThrowIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) throw OperationCancelled();
  }
};

}  // namespace tesmarin
