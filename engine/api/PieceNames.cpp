/*
 * Judges a name by deriving the set its path would belong to and asking that set for the name's
 * number.
 */
#include "engine/api/PieceNames.h"

#include "engine/api/PathRules.h"
#include "engine/set/PieceSet.h"

namespace tesmarin {

bool PieceNames::IsPiece(const std::string& path) {
  return PieceSet::OfPiece(path).NumberOf(PathRules::FileName(path)).has_value();
}

bool PieceNames::IsOfSet(const std::string& path) {
  const PieceSet set = PieceSet::OfPiece(path);
  const std::string name = PathRules::FileName(path);
  return set.NumberOf(name).has_value() || set.RecoveryNumberOf(name).has_value();
}

std::string PieceNames::SourceOf(const std::string& piece) {
  // Cuts whatever extension is there, so check IsPiece first: "film.avi" would give "film".
  return PathRules::RemoveExtension(piece);
}

}  // namespace tesmarin
