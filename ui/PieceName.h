#pragma once

#include <QString>

// Whether a path names a piece of a set by its file name alone: NAME.dpN, with N in
// decimal without leading zeros, as a split names its pieces. Nothing is looked up.
class PieceName {
 public:
  static bool Is(const QString& path);
};
