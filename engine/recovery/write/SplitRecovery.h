#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/commit/RenameTransaction.h"
#include "engine/recovery/format/RecoveryHeader.h"
#include "engine/recovery/write/RecoveryWork.h"
#include "engine/set/PieceSet.h"
#include "engine/sys/SharedFolder.h"

namespace tesmarin {

// A split's recovery pieces: their layout, planned before the split writes anything, and
// the files themselves, coded while the pieces are copied (each range is read from the
// source once, written to its piece and coded from the same buffer) and written as more
// new files of the split's own transaction, so that they take their names in the same
// commit.
class SplitRecovery {
 public:
  // The most pieces a set may be asked to survive: a parity row's count in the header.
  static constexpr int kMaxRecovery = 255;

  // The layout for a source of `length` bytes cut into pieces of pieceLength, that may lose
  // `recovery` pieces (1 .. kMaxRecovery); nothing when no layout holds such a set. The
  // headers carry the source's attributes when given.
  [[nodiscard]] static std::optional<SplitRecovery> Plan(
      const PieceSet& set, std::uint64_t length, std::uint64_t pieceLength, int recovery,
      std::optional<FileAttributes> attributes = {});

  std::int64_t Files() const { return layout_.Files(); }
  // The bytes of all recovery pieces together.
  std::uint64_t Bytes() const;

  // Copies the data pieces from source (open, read at piece * pieceLength; sourcePath
  // names it in errors) into their working files, which the transaction has started and
  // which exist empty, and writes every recovery piece through transaction, whose plan is
  // plan, from the same bytes. Every piece is closed, checked, when this returns. Throws
  // IoError (also when the source ends early), OperationCancelled; the transaction
  // removes what was written.
  void Write(int source, const std::string& sourcePath, RenameTransaction& transaction,
             const SplitPlan& plan, const SharedFolder& shared, std::uint32_t createMode,
             const RecoveryWork& work) const;

 private:
  SplitRecovery(PieceSet set, RecoveryHeader description, RecoveryLayout layout)
      : set_(std::move(set)), description_(std::move(description)), layout_(std::move(layout)) {}

  PieceSet set_;
  RecoveryHeader description_;
  RecoveryLayout layout_;
};

}  // namespace tesmarin
