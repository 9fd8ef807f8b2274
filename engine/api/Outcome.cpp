/*
 * Sorts the exception being handled into an Outcome by rethrowing it, so it must be called from
 * within a catch block.
 */
#include "engine/api/Outcome.h"

#include "engine/api/ErrorText.h"
#include "engine/api/OperationCancelled.h"
#include "engine/commit/WorkingNames.h"
#include "engine/sys/IoError.h"

namespace tesmarin {

Outcome Outcome::FromCurrentException() {
  const std::exception_ptr error = std::current_exception();
  try {
    std::rethrow_exception(error);
  } catch (const OperationCancelled&) {
    // OperationCancelled is a std::runtime_error, so the general handler would report it as
    // Failed.
    return Of(Kind::Cancelled);
  } catch (const IoError& e) {
    return {Kind::Failed, ErrorText::Of(error), WorkingNames::FinalOf(e.Path()), e.Err()};
  } catch (...) {
    return {Kind::Failed, ErrorText::Of(error)};
  }
}

}  // namespace tesmarin
