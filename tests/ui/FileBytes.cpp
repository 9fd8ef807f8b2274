/*
 * Makes, writes and reads test contents in Qt's types, and turns a folder snapshot into text for a
 * failed comparison.
 */
#include "FileBytes.h"

#include <QFile>

QByteArray FileBytes::Pattern(qint64 size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  // The first term alone repeats every 256 bytes; i >> 9 shifts the values by 7 at each 512, so
  // neighbouring blocks differ.
  for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 131 + (i >> 9) * 7 + seed * 17) & 0xFF);
  return bytes;
}

bool FileBytes::Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray FileBytes::Read(const QString& path) {
  QFile file(path);
  // The marker keeps an unreadable file from passing for an empty one.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

std::string FileBytes::Native(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

char* tesmarin::testing::toString(const FolderSnapshot::Entries& entries) {
  QByteArray text;
  for (const auto& [name, entry] : entries)
    text += QByteArray::fromStdString(name) + ' ' + QByteArray::number(entry.size) +
            " bytes, mode " + QByteArray::number(entry.mode, 8) + "; ";
  // QTest frees this text with delete[], which matches qstrdup.
  return qstrdup(text.constData());
}
