#pragma once

#include <string>

namespace tesmarin {

// What the user asked a join to do.
struct JoinRequest {
  // A piece of the set, normally its header piece NAME.dp0.
  std::string piece;
  // Exactly the file to write.
  std::string output;
};

}  // namespace tesmarin
