/*
 * Sorts the exception being handled into a cancel or a failure by rethrowing it.
 */
#include "engine/api/Outcome.h"

#include "engine/api/ErrorText.h"
#include "engine/api/OperationCancelled.h"

namespace tesmarin {

Outcome Outcome::FromCurrentException() {
  const std::exception_ptr error = std::current_exception();
  try {
    // Needs a handler still running: outside one the pointer is null, which rethrow_exception must
    // not be given.
    std::rethrow_exception(error);
  } catch (const OperationCancelled&) {
    return Of(Kind::Cancelled);
  } catch (...) {
    return {Kind::Failed, ErrorText::Of(error)};
  }
}

}  // namespace tesmarin
