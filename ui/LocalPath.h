#pragma once

#include <QString>
#include <string>

// Paths between the window's text and the engine: the engine takes a path as the bytes
// the system gives it, in the system's encoding, and the window shows them as text. A
// name that is no valid text in that encoding still comes back byte for byte.
class LocalPath {
 public:
  static std::string Of(const QString& text);
  static QString Text(const std::string& bytes);
};
