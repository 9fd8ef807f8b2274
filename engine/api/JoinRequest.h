#pragma once

#include <string>

namespace tesmarin {

// What the user asked a join to do.
struct JoinRequest {
  // A piece of the set, normally its header piece NAME.dp0.
  std::string piece;
  // Exactly the file to write.
  std::string output;
  // Write the set to standard output instead (output is then unused): a stream, which
  // nothing can take back once sent, so every check that can be made before the first
  // byte goes out is made first, and what fails on the way still fails the run.
  bool standardOutput = false;
  // Give the output the modification time and permission bits that the set recorded of
  // its source, if it did (the mode within the umask); else it is a new file, as always.
  bool restoreAttributes = false;
  // Once the output is in place, read it back from its medium and compare it with what
  // was written, as a split's verifyWritten does.
  bool verifyWritten = false;
};

}  // namespace tesmarin
