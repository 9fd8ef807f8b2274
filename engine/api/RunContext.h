#pragma once

#include <stop_token>

#include "engine/api/CopyOptions.h"
#include "engine/api/Notices.h"

namespace tesmarin {

// What a run needs from the front end that starts it: how to speak to the user, how to
// learn that the user wants it to stop, and how to move the bytes. The front end makes
// the stop token's source before it starts the run, so a cancel asked for at any moment
// after the click reaches the run.
struct RunContext {
  Notices& notices;
  std::stop_token stop = {};
  CopyOptions options = {};
};

}  // namespace tesmarin
