#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/commit/CommitPlan.h"

namespace tesmarin {

// One new file at finalPath, replacing whatever has that name: a join's output. Its
// commit is a single rename, which needs no journal.
class OutputPlan final : public CommitPlan {
 public:
  explicit OutputPlan(const std::string& finalPath);

  std::int64_t NewFiles() const override { return 1; }
  std::string FinalPath(std::int64_t) const override { return finalPath_; }
  bool Removes(std::string_view) const override { return false; }

 private:
  std::string finalPath_;
};

}  // namespace tesmarin
