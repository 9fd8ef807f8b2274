#include "FileBytes.h"

#include <QDir>
#include <QFile>

QByteArray FileBytes::Pattern(qint64 size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 131 + (i >> 9) * 7 + seed * 17) & 0xFF);
  return bytes;
}

bool FileBytes::Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray FileBytes::Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QMap<QString, QByteArray> FileBytes::Snapshot(const QString& folder) {
  QMap<QString, QByteArray> snapshot;
  const QDir dir(folder);
  for (const QFileInfo& info :
       dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    const QByteArray mode = QByteArray::number(int(info.permissions()), 16);
    snapshot[info.fileName()] =
        info.isFile() ? mode + ':' + Read(info.filePath()) : mode + ":<not a file>";
  }
  return snapshot;
}
