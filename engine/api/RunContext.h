#pragma once

#include <stop_token>

#include "engine/api/CopyOptions.h"
#include "engine/api/Notices.h"
#include "engine/api/OperationCancelled.h"

namespace tesmarin {

// What a run needs from the front end that starts it: how to speak to the user, how to
// learn that the user wants it to stop, and how to move the bytes. The front end makes
// the stop token's source before it starts the run, so a cancel asked for at any moment
// after the click reaches the run.
struct RunContext {
  Notices& notices;
  std::stop_token stop = {};
  CopyOptions options = {};

  // Throws OperationCancelled once the user has asked the run to stop.
  void ThrowIfCancelled() const { OperationCancelled::ThrowIfRequested(stop); }
};

}  // namespace tesmarin
