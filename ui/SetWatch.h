#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Tells when the set that a piece belongs to changes on the disk: a piece or the checksum
// list copied in, removed, renamed, or written to, in the set's folder. It watches the
// folder and the set's files (at most kMostFiles of them, the first by name: beyond that
// a change to a file in place goes unseen, one that adds or removes a file does not).
// Changes come in bursts while a file is copied; one signal follows once the set has been
// quiet for kQuietMs. Hidden files (the working files and locks of runs, a look's own
// lock included) do not count, so a look at the set never calls for another.
class SetWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMostFiles = 256;
  static constexpr int kQuietMs = 300;

  explicit SetWatch(QObject* parent = nullptr);

  // Watches the set of the piece at path from now on; a path that names no piece stops
  // the watch.
  void Follow(const QString& path);

 signals:
  void changed();
  // The folder has been quiet for kQuietMs since the last change the watch was told of,
  // and the set has been looked at again: changed() came first if it differs.
  void settled();

 private:
  // The set's visible files with their lengths and times, and the watches to match.
  QStringList Look();
  void Settled();

  QFileSystemWatcher watcher_;
  QTimer quiet_;
  QString folder_;
  QString prefix_;  // "NAME.dp": every file of the set starts with it
  QStringList seen_;
};
