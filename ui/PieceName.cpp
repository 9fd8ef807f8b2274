#include "PieceName.h"

#include <QFile>

#include "engine/api/PieceNames.h"

bool PieceName::Is(const QString& path) {
  return tesmarin::PieceNames::IsPiece(QFile::encodeName(path).toStdString());
}
