/*
 * Turns a chosen file into a set opened through its door, sending the user a message for whatever
 * stops the run.
 */
#include "engine/operations/Operation.h"

#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

bool Operation::FileNotFound(const std::string& path) {
  if (FileQueries::Exists(path)) return false;
  notices().Message(Tr(texts::kFileNotFound));
  return true;
}

bool Operation::Enter(SetDoor& door) {
  const SetDoor::Answer answer = door.Open(context_.stop);
  // Remarks go out before the answer is looked at, so the user gets them on a refusal too.
  for (const std::string& remark : door.Remarks()) notices().Message(remark);
  if (answer == SetDoor::Answer::Ready) return true;
  notices().Message(door.Why());
  return false;
}

bool Operation::EnterSetOf(const std::string& chosen, SetDoor::Access access, PieceSet& set,
                           std::optional<SetDoor>& door) {
  if (FileNotFound(chosen)) return false;
  if (!PieceNames::IsOfSet(chosen)) {
    notices().Message(texts::NotAPiece(PathRules::FileName(chosen)));
    return false;
  }
  // Both belong to the caller, so the door outlives this call; after a refusal they stay filled
  // in, and only the result tells.
  set = PieceSet::OfPiece(chosen);
  door.emplace(set.Folder(), set.Key(), access);
  return Enter(*door);
}

}  // namespace tesmarin
