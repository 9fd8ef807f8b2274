/*
 * Asks PieceNames::IsOfSet, with the path turned into bytes first.
 */
#include "PieceName.h"

#include "LocalPath.h"
#include "engine/api/PieceNames.h"

bool PieceName::Is(const QString& path) {
  return tesmarin::PieceNames::IsOfSet(LocalPath::Of(path));
}
