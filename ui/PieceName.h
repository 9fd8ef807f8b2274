#pragma once

#include <QString>

// Whether a path names a file of a set by its file name alone: a piece NAME.dpN or a
// recovery piece NAME.dprN, with N in decimal without leading zeros, as a split names
// them. A recovery piece names its set also when the set's own pieces are lost. Nothing
// is looked up.
class PieceName {
 public:
  static bool Is(const QString& path);
};
