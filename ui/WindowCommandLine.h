#pragma once

#include <QStringList>

// The window program's command line: files to open, and the options that answer on the
// terminal instead of opening the window (--help, -h, --version). A name that starts
// with "-" goes after "--". Qt's own options (-platform, -style, ...) are taken out by
// Qt before the rest is read.
class WindowCommandLine {
 public:
  enum class Action { Open, Help, Version, Wrong };

  // Reads the arguments after the program's name. Help and Version are found before
  // Qt has looked at the line, so that they work without a display.
  static WindowCommandLine Parse(const QStringList& arguments);
  static const char* Usage();

  Action action = Action::Open;
  QStringList files;  // for Open, as given
  QString wrong;      // for Wrong, the unknown option
};
