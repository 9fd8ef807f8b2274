#include "ArrivingFile.h"

#include <QFileInfo>

#include "OutputName.h"
#include "PieceName.h"

ArrivingFile::ArrivingFile(const QString& path) : path_(path) {
  join_ = PieceName::Is(path) && QFileInfo(path).isFile();
  if (join_) output_ = OutputName::For(path);
}
