#pragma once

#include <string>

#include "engine/api/TransferProgress.h"

namespace tesmarin {

// The only way the engine speaks to the user. Every front end (window, command line,
// tests) implements it. Errors do not pass through here: they leave an operation as
// exceptions, which Engine turns into an Outcome whose errorText (ErrorText) the front end
// shows in its error box.
//
// An operation calls these on the thread it runs on.
class Notices {
 public:
  virtual ~Notices() = default;

  // The message box: one text, acknowledged with OK. The operation waits for it.
  virtual void Message(const std::string& text) = 0;

  // What a question asks, so that a front end can weigh what each answer risks without
  // reading the question's text.
  enum class Ask {
    // Split a read-only source? A split never writes its source: Yes risks nothing.
    ReadOnlySource,
    // Join a set that may lack its empty last piece? Yes could make a file that is not the
    // source: No is the careful answer.
    LastPieceMayBeMissing,
  };

  // The question box: answers true for Yes, false for No (or anything else).
  virtual bool Question(const std::string& text, Ask ask) = 0;

  // Progress of the copy, at most about 20 times a second, and once more at the end
  // with done == total. The default ignores it.
  virtual void Progress(const TransferProgress& progress) { (void)progress; }
};

}  // namespace tesmarin
