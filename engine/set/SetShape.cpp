#include "engine/set/SetShape.h"

namespace tesmarin {

SetShape::Kind SetShape::Judge(std::int64_t k, bool last, std::uint64_t length,
                               std::uint64_t first) {
  // Piece 0 sets the length; an empty one with more pieces after it lost its bytes.
  if (k == 0) return first == 0 && !last ? Kind::Truncated : Kind::Whole;
  if (length > first) return Kind::Overgrown;
  if (length < first && !last) return Kind::Truncated;
  return Kind::Whole;
}

void SetShape::Add(std::uint64_t length) {
  const std::int64_t k = count_++;
  if (k == 0) {
    first_ = length;
    last_ = length;
    return;
  }
  // Piece k - 1 is now known not to be the last.
  if (problem_.kind == Kind::Whole) {
    const Kind kind = Judge(k - 1, false, last_, first_);
    if (kind != Kind::Whole) problem_ = {kind, k - 1};
  }
  last_ = length;
}

SetShape::Verdict SetShape::Finish() const {
  if (count_ == 0) return {Kind::Truncated, 0};
  if (problem_.kind != Kind::Whole || count_ == 1) return problem_;
  const std::int64_t last = count_ - 1;
  const Kind kind = Judge(last, true, last_, first_);
  if (kind != Kind::Whole) return {kind, last};
  if (last_ == first_) return {Kind::LastMayBeMissing, count_};
  return {};
}

}  // namespace tesmarin
