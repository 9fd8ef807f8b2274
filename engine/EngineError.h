#pragma once

#include <stdexcept>
#include <string>

namespace tesmarin {

// An error that ends an operation and reaches the user through the error box.
// what() is the bare message; BoxText() is what the box shows.
class EngineError : public std::runtime_error {
 public:
  explicit EngineError(const std::string& message) : std::runtime_error(message) {}

  // The message with a final "." added, unless it is empty or already ends in a
  // single-byte character at or below "." (so "x." or "x!" stay as they are). The
  // last byte of a multi-byte UTF-8 character is never below 0x80, so it gets the dot.
  std::string BoxText() const;
};

}  // namespace tesmarin
