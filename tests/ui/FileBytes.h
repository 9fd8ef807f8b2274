#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Files for the window's tests: patterned contents, and snapshots of a folder.
class FileBytes {
 public:
  // size bytes whose values depend on the offset and the seed, so that a misplaced or
  // missing block shows.
  static QByteArray Pattern(qint64 size, int seed = 1);
  static bool Write(const QString& path, const QByteArray& bytes);
  static QByteArray Read(const QString& path);
  // Every file in folder, hidden ones included, with its content and permissions: two
  // equal snapshots prove that nothing was added, removed or changed.
  static QMap<QString, QByteArray> Snapshot(const QString& folder);
};
