#include "engine/operations/Operation.h"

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
  for (const std::string& remark : door.Remarks()) notices().Message(remark);
  if (answer == SetDoor::Answer::Ready) return true;
  notices().Message(door.Why());
  return false;
}

}  // namespace tesmarin
