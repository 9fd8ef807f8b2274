/*
 * Converts through QFile's encodeName and decodeName, so that both directions use one encoding.
 */
#include "LocalPath.h"

#include <QFile>

std::string LocalPath::Of(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

QString LocalPath::Text(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}
