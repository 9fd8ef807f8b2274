#pragma once

#include <string>

namespace tesmarin {

// What the user asked a repair to do: rebuild the lost or damaged pieces of a set from its
// recovery pieces, in place.
struct RepairRequest {
  // A piece of the set: a data piece NAME.dpN or a recovery piece NAME.dprN.
  std::string piece;
};

}  // namespace tesmarin
