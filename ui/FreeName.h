#pragma once

#include <QString>

// A name for a file about to be written that replaces nothing: the path itself while no
// file has that name, else the first free one of "NAME (1).ext", "NAME (2).ext", ...,
// the number going before the last extension. A suggested output that is free cannot
// replace a file by a single keystroke.
class FreeName {
 public:
  static QString For(const QString& path);
  // Whether something, a dangling link included, has that name.
  static bool Taken(const QString& path);
};
