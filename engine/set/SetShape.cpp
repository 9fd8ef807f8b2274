#include "engine/set/SetShape.h"

namespace tesmarin {

void SetShape::Add(std::uint64_t length) {
  const std::int64_t k = count_++;
  if (k == 0) {
    first_ = length;
    last_ = length;
    return;
  }
  // Piece k - 1 is now known not to be the last.
  if (problem_.kind == Kind::Whole) {
    if (k - 1 == 0) {
      if (first_ == 0) problem_ = {Kind::Truncated, 0};
    } else if (last_ < first_) {
      problem_ = {Kind::Truncated, k - 1};
    } else if (last_ > first_) {
      problem_ = {Kind::Overgrown, k - 1};
    }
  }
  last_ = length;
}

SetShape::Verdict SetShape::Finish() const {
  if (count_ == 0) return {Kind::Truncated, 0};
  if (problem_.kind != Kind::Whole || count_ == 1) return problem_;
  const std::int64_t last = count_ - 1;
  if (last_ > first_) return {Kind::Overgrown, last};
  if (last_ == first_) return {Kind::LastMayBeMissing, count_};
  return {};
}

}  // namespace tesmarin
