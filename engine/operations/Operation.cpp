#include "engine/operations/Operation.h"

#include "engine/api/Texts.h"
#include "engine/commit/RenameTransaction.h"
#include "engine/sys/EngineError.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/OperationCancelled.h"

namespace tesmarin {

bool Operation::FileNotFound(const std::string& path) {
  if (FileQueries::Exists(path)) return false;
  notices().Message(texts::kFileNotFound);
  return true;
}

}  // namespace tesmarin

namespace tesmarin {

void Operation::ThrowIfCancelled() const {
  if (context_.stop.stop_requested()) throw OperationCancelled();
}

}  // namespace tesmarin

namespace tesmarin {

bool Operation::SetUnavailable(const PieceSet& set, SetLock& lock, bool alsoWritten) {
  const std::string folder = set.Folder();
  if (!lock.TryAcquire(folder, set.Key(),
                       alsoWritten ? SetLock::Mode::Exclusive : SetLock::Mode::Shared)) {
    notices().Message(texts::Busy(set.Key()));
    return true;
  }
  if (!RenameTransaction::Interrupted(folder, set.Key())) return false;
  if (!lock.TryUpgrade()) {
    notices().Message(texts::Busy(set.Key()));
    return true;
  }
  try {
    RenameTransaction::Recover(folder, set.Key());
  } catch (const EngineError&) {
    notices().Message(texts::kSetInterrupted);
    return true;
  }
  return false;
}

}  // namespace tesmarin
