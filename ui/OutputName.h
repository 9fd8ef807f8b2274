#pragma once

#include <QString>

// The rules for the name a join writes. The window offers the set's own name beside its
// pieces (film.avi for film.avi.dp0), made free, so that an offer never replaces a file.
class OutputName {
 public:
  // The offer for a join of the set that piece belongs to: the source's name beside the
  // pieces, or "NAME (1).ext" and on while that is taken (FreeName). Empty for a path
  // that names no piece.
  static QString For(const QString& piece);
  // A name chosen in the save dialog with the set's extension, unless it has it already
  // (ASCII letters in any case): accepting the offered film.avi must not give
  // film.avi.avi, and a bare "copy" becomes copy.avi.
  static QString WithExtension(const QString& chosen, const QString& extension);
};
