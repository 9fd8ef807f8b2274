#pragma once

#include <QByteArray>
#include <QString>
#include <string>

#include "FolderSnapshot.h"

// Files for the window's tests: patterned contents, and paths as the system takes them.
class FileBytes {
 public:
  // size bytes whose values depend on the offset and the seed, so that a misplaced or
  // missing block shows.
  static QByteArray Pattern(qint64 size, int seed = 1);
  static bool Write(const QString& path, const QByteArray& bytes);
  static QByteArray Read(const QString& path);
  // The path in the system's encoding, for FolderSnapshot and the engine.
  static std::string Native(const QString& path);
};

namespace tesmarin::testing {

// What QCOMPARE shows of a snapshot that differs: each entry's name, size and mode.
char* toString(const FolderSnapshot::Entries& entries);

}  // namespace tesmarin::testing
