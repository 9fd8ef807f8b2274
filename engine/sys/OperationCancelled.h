#pragma once

#include <stdexcept>

namespace tesmarin {

// Thrown out of an operation that the user cancelled. It is no error: the operation has
// been undone like a failed one, and the front end tells the user "已取消！".
class OperationCancelled : public std::runtime_error {
 public:
  OperationCancelled() : std::runtime_error("cancelled") {}
};

}  // namespace tesmarin
