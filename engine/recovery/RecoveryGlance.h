#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "engine/recovery/DamageMap.h"
#include "engine/recovery/RecoveryScan.h"
#include "engine/set/PieceSet.h"

namespace tesmarin {

// A quick look at a set with recovery pieces, for a summary while the user chooses a
// file: from the recovery pieces' headers and every file's length alone, no piece's bytes,
// what is lost or of a wrong length and whether the recovery pieces can rebuild it. Damage
// inside a piece of the right length is for a check (RecoveryScan::Check) to find.
class RecoveryGlance {
 public:
  struct Result {
    std::int64_t recoveryFiles = 0;  // recovery pieces of the set found beside it
    std::int64_t dataPieces = 0;     // n, as the headers give it
    std::uint64_t sourceLength = 0;  // S
    // Data pieces missing or of a wrong length, ascending; recovery pieces the same.
    std::vector<std::int64_t> pieces;
    std::vector<std::int64_t> files;
    DamageMap::Verdict verdict;
    // What a check will not read (DamageMap::Unread): of the data pieces, and more with
    // parity.
    std::uint64_t unread = 0;
    std::uint64_t unreadWithParity = 0;
  };

  // Nothing when the set has no usable recovery piece. Throws OperationCancelled only.
  static std::optional<Result> Of(const PieceSet& set, std::stop_token stop = {});
  // The same from the set's recovery pieces as already found (scan.Described()).
  static Result Of(const RecoveryScan& scan, const PieceSet& set, const std::stop_token& stop = {});
};

}  // namespace tesmarin
