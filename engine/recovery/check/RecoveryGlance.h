#pragma once

#include <stop_token>

#include "engine/recovery/check/RecoveryScan.h"

namespace tesmarin {

// A quick look at a set with recovery pieces, for a summary while the user chooses a
// file: from the recovery pieces' headers and every file's length alone, no piece's bytes,
// what is lost or of a wrong length and whether the recovery pieces can rebuild it. Damage
// inside a piece of the right length is for a check (RecoveryScan::Check) to find.
class RecoveryGlance {
 public:
  // What the lengths say of the description the scan took (scan.Described()): a damage
  // map of the data pieces and recovery pieces missing or of another length. Not borne
  // out when setWhole (the pieces there fit together as a split leaves them, by their own
  // lengths) and none of the description's data pieces is there at the length it gives
  // it: such recovery pieces are another split's of the name, as an older version left
  // them beside its new pieces. Throws OperationCancelled only.
  [[nodiscard]] static RecoveryScan::Evidence Of(const RecoveryScan& scan,
                                                 const std::stop_token& stop = {},
                                                 bool setWhole = false);
};

}  // namespace tesmarin
