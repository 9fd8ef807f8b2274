#pragma once

#include <QString>

// The application title that captions the message box and the error box: the program
// file's name without its folder, cut at its first ".", with every character after the
// first in lower case ("/usr/bin/Tesmarin.bin" gives "Tesmarin").
class AppTitle {
 public:
  static QString FromProgramPath(const QString& path);
  // The title of the running program.
  static QString Current();
};
