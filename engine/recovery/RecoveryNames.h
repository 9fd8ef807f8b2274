#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/set/PieceSet.h"

namespace tesmarin {

// The names of a set's recovery files: NAME.dpr0, NAME.dpr1, ... beside its pieces, the
// number in decimal without leading zeros. No piece name ends so (a piece's number has
// only digits after ".dp"), so older versions take them for strangers and leave them be.
class RecoveryNames {
 public:
  explicit RecoveryNames(PieceSet set) : set_(std::move(set)) {}

  const PieceSet& Set() const { return set_; }
  std::string NameOf(std::int64_t file) const;
  // The recovery file number that a file name (no folder) has in this set, if any.
  std::optional<std::int64_t> NumberOf(std::string_view fileName) const;
  // One pass over the folder, for sets of any size: calls piece with the number of every
  // data piece present and recovery with that of every recovery file, in no order.
  void ForEachPresent(const std::function<void(std::int64_t)>& piece,
                      const std::function<void(std::int64_t)>& recovery) const;

 private:
  PieceSet set_;
};

}  // namespace tesmarin
