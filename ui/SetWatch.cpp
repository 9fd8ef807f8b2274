/*
 * Turns bursts of file system events into one comparison of listings. Both kinds of watcher event
 * restart the same single-shot timer, and when it runs out Settled lists the set afresh through
 * Look and compares the result with seen_. Follow takes the first listing itself, so what is
 * already there raises no signal. An empty folder_ means that nothing is followed.
 */
#include "SetWatch.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "LocalPath.h"
#include "PieceName.h"
#include "engine/api/PieceNames.h"

SetWatch::SetWatch(QObject* parent) : QObject(parent) {
  quiet_.setSingleShot(true);
  quiet_.setInterval(kQuietMs);
  connect(&quiet_, &QTimer::timeout, this, &SetWatch::Settled);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, &quiet_, qOverload<>(&QTimer::start));
  connect(&watcher_, &QFileSystemWatcher::fileChanged, &quiet_, qOverload<>(&QTimer::start));
}

void SetWatch::Follow(const QString& path) {
  quiet_.stop();
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  folder_.clear();
  prefix_.clear();
  seen_.clear();
  if (!PieceName::Is(path)) return;
  const QFileInfo set(LocalPath::Text(tesmarin::PieceNames::SourceOf(LocalPath::Of(path))));
  folder_ = set.absolutePath();
  prefix_ = set.fileName() + QStringLiteral(".dp");
  if (QFileInfo(folder_).isDir()) watcher_.addPath(folder_);
  seen_ = Look();
}

QStringList SetWatch::Look() {
  QStringList found, files;
  const QFileInfoList entries = QDir(folder_).entryInfoList(QDir::Files, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (!entry.fileName().startsWith(prefix_)) continue;
    // A rewrite that keeps the length still shows through the time.
    found << QStringLiteral("%1 %2 %3")
                 .arg(entry.fileName())
                 .arg(entry.size())
                 .arg(entry.lastModified().toMSecsSinceEpoch());
    if (files.size() < kMostFiles) files << entry.filePath();
  }
  const QStringList watched = watcher_.files();
  for (const QString& file : watched)
    if (!files.contains(file)) watcher_.removePath(file);
  // Qt drops a file's watch when the file is removed or renamed, so one put back under its name is
  // watched again here.
  for (const QString& file : files)
    if (!watched.contains(file)) watcher_.addPath(file);
  return found;
}

void SetWatch::Settled() {
  if (folder_.isEmpty()) return;
  // A folder that was removed and made again needs its watch anew.
  if (watcher_.directories().isEmpty() && QFileInfo(folder_).isDir()) watcher_.addPath(folder_);
  const QStringList now = Look();
  if (now != seen_) {
    // Stored before the signal, since a slot that calls Follow fills seen_ anew.
    seen_ = now;
    emit changed();
  }
  emit settled();
}
