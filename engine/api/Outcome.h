#pragma once

#include <exception>
#include <string>

namespace tesmarin {

// How a run ended, for the front end's bookkeeping (exit status, the window's state). The
// user has already heard everything through the notices, except for a failure, whose
// error box text is here.
struct Outcome {
  enum class Kind {
    Done,       // it did its work and said so
    Refused,    // a check stopped it; the user has been told why
    Declined,   // the user answered No to a question
    Cancelled,  // the user asked it to stop; nothing was changed
    Failed,     // an error stopped it; nothing was changed; errorText is the error box
  };

  Kind kind = Kind::Done;
  std::string errorText;
  // For Failed by a file operation: the file it failed on (a working file by the name it
  // stands for), and the errno. Empty and 0 otherwise.
  std::string file = {};
  int err = 0;

  static Outcome Of(Kind kind) { return {kind, {}}; }
  // The outcome of the exception being handled: Cancelled, or Failed with its text.
  static Outcome FromCurrentException();

  bool operator==(const Outcome&) const = default;
};

}  // namespace tesmarin
