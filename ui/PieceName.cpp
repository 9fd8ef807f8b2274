#include "PieceName.h"

#include <QFile>

#include "PathRules.h"
#include "PieceSet.h"

bool PieceName::Is(const QString& path) {
  const std::string local = QFile::encodeName(path).toStdString();
  return tesmarin::PieceSet::OfPiece(local)
      .NumberOf(tesmarin::PathRules::FileName(local))
      .has_value();
}
