#pragma once

#include <cstdint>

#include "engine/sys/EngineError.h"

namespace tesmarin {

// A data piece that changed after the check read it: the bytes a run would copy from it
// now are not the bytes that were checked, so the run stops rather than put them in place.
class PieceChanged : public EngineError {
 public:
  explicit PieceChanged(std::int64_t piece)
      : EngineError("a piece changed after its check"), piece_(piece) {}
  std::int64_t Piece() const { return piece_; }

 private:
  std::int64_t piece_;
};

}  // namespace tesmarin
