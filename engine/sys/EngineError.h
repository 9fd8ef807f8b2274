#pragma once

#include <stdexcept>
#include <string>

namespace tesmarin {

// An error that ends a run and reaches the user through the error box (ErrorText).
class EngineError : public std::runtime_error {
 public:
  explicit EngineError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tesmarin
