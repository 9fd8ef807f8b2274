#pragma once

#include <exception>
#include <string>

namespace tesmarin {

// The error box's text for an error that ended a run or a handler: the message, with a
// final "." unless it is empty or already ends in a single-byte character at or below "."
// (so "x." or "x!" stay as they are). The last byte of a multi-byte UTF-8 character is
// never below 0x80, so it gets the dot, except after the full-width stops ("！", "。") that
// end the program's own sentences. The one place where errors become text.
class ErrorText {
 public:
  static std::string Of(std::exception_ptr error);
  static std::string WithPeriod(std::string message);
  // The text of a failed system call with this errno, as the error box shows it.
  static std::string OfErrno(int err);
};

}  // namespace tesmarin
