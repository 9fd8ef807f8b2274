#include "engine/recovery/SplitRecovery.h"

#include <stdexcept>

#include "engine/recovery/FileCache.h"
#include "engine/recovery/PieceFileReader.h"
#include "engine/recovery/RecoveryEncoder.h"
#include "engine/recovery/TransactionFiles.h"

namespace tesmarin {

namespace {

// Pieces kept open for reading at a time: well below a descriptor limit of 1024, with
// room for the split's own files.
constexpr std::size_t kOpenPieces = 64;

}  // namespace

std::optional<SplitRecovery> SplitRecovery::Plan(const PieceSet& set, std::uint64_t length,
                                                 std::uint64_t pieceLength, int recovery) {
  if (recovery < 1 || recovery > kMaxRecovery) return std::nullopt;
  RecoveryHeader description;
  description.name = set.Key();
  if (description.name.size() > RecoveryHeader::kMaxNameLength) return std::nullopt;
  try {
    const RecoveryLayout layout = RecoveryLayout::Plan(
        length, pieceLength, static_cast<unsigned>(recovery), description.Length());
    description.parameters = layout.Params();
    description.setId = RecoveryEncoder::NewSetId();
    return SplitRecovery(set, std::move(description), layout);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::uint64_t SplitRecovery::Bytes() const {
  std::uint64_t bytes = 0;
  for (std::int64_t q = 0; q < layout_.Files(); ++q)
    bytes += layout_.FileLength(q, description_.Length());
  return bytes;
}

void SplitRecovery::Write(RenameTransaction& transaction, const SplitPlan& plan,
                          const SharedFolder& shared, mode_t createMode,
                          const RecoveryWork& work) const {
  // Coded from the pieces as written, not from a second read of the source: what the
  // recovery pieces vouch for is what the set holds, even if the source changed since.
  FileCache pieces(kOpenPieces);
  PieceFileReader reader([&](std::int64_t k) { return transaction.TempName(k); }, pieces);
  TransactionFiles output(transaction, plan, shared, createMode);
  RecoveryEncoder(description_, work).Run(reader, output);
}

}  // namespace tesmarin
