#pragma once

#include <cstdint>
#include <vector>

#include "engine/sys/EngineError.h"

namespace tesmarin {

// A rebuild that cannot be done: more of the set is lost or damaged than its recovery
// pieces can rebuild. pieces names the data pieces that cannot be rebuilt (at most a
// thousand), so that the user learns what is lost.
class RecoveryShortfall : public EngineError {
 public:
  explicit RecoveryShortfall(std::vector<std::int64_t> pieces)
      : EngineError("more is lost than the recovery pieces can rebuild"),
        pieces_(std::move(pieces)) {}
  const std::vector<std::int64_t>& Pieces() const { return pieces_; }

 private:
  std::vector<std::int64_t> pieces_;
};

}  // namespace tesmarin
