#include "ArrivingFile.h"

#include <QFile>
#include <QFileInfo>

#include "FreeName.h"
#include "PieceName.h"
#include "engine/api/PathRules.h"

ArrivingFile::ArrivingFile(const QString& path) : path_(path) {
  join_ = PieceName::Is(path) && QFileInfo(path).isFile();
  if (!join_) return;
  const std::string source =
      tesmarin::PathRules::RemoveExtension(QFile::encodeName(path).toStdString());
  output_ = FreeName::For(QFile::decodeName(QByteArray::fromStdString(source)));
}
