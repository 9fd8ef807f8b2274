/*
 * Holds two checks that can end a run early: a missing file is reported and answered with true, a
 * stop request is thrown.
 */
#include "Operation.h"

#include "FileQueries.h"
#include "OperationCancelled.h"
#include "Texts.h"

namespace tesmarin {

bool Operation::FileNotFound(const std::string& path) {
  if (FileQueries::Exists(path)) return false;
  notices().Message(texts::kFileNotFound);
  return true;
}

}  // namespace tesmarin

namespace tesmarin {

void Operation::ThrowIfCancelled() const {
  // The exception unwinds to Engine, whose catch turns it into an Outcome.
  if (context_.stop.stop_requested()) throw OperationCancelled();
}

}  // namespace tesmarin
