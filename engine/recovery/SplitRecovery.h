#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/commit/RenameTransaction.h"
#include "engine/recovery/RecoveryHeader.h"
#include "engine/recovery/RecoveryWork.h"
#include "engine/set/PieceSet.h"
#include "engine/sys/SharedFolder.h"

namespace tesmarin {

// A split's recovery pieces: their layout, planned before the split writes anything, and
// the files themselves, coded from the new pieces as written (read back from the page
// cache under their working names, as the checksum list is) and written as more new files
// of the split's own transaction, so that they take their names in the same commit.
class SplitRecovery {
 public:
  // The most pieces a set may be asked to survive: a parity row's count in the header.
  static constexpr int kMaxRecovery = 255;

  // The layout for a source of `length` bytes cut into pieces of pieceLength, that may lose
  // `recovery` pieces (1 .. kMaxRecovery); nothing when no layout holds such a set.
  static std::optional<SplitRecovery> Plan(const PieceSet& set, std::uint64_t length,
                                           std::uint64_t pieceLength, int recovery);

  std::int64_t Files() const { return layout_.Files(); }
  // The bytes of all recovery pieces together.
  std::uint64_t Bytes() const;

  // Writes every recovery piece through transaction, whose plan is plan, reading the
  // data pieces from their working names. Throws IoError, OperationCancelled; the
  // transaction removes what was written.
  void Write(RenameTransaction& transaction, const SplitPlan& plan, const SharedFolder& shared,
             mode_t createMode, const RecoveryWork& work) const;

 private:
  SplitRecovery(PieceSet set, RecoveryHeader description, RecoveryLayout layout)
      : set_(std::move(set)), description_(std::move(description)), layout_(std::move(layout)) {}

  PieceSet set_;
  RecoveryHeader description_;
  RecoveryLayout layout_;
};

}  // namespace tesmarin
