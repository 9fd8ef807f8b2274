#include "engine/recovery/write/SplitRecovery.h"

#include <stdexcept>

#include "engine/recovery/write/RecoveryEncoder.h"
#include "engine/recovery/write/TeeReader.h"
#include "engine/recovery/write/TransactionFiles.h"

namespace tesmarin {

namespace {

// Pieces kept open for writing at a time: well below a descriptor limit of 1024, with
// room for the recovery pieces and the split's own files. A stripe of a group spans at
// most 256 pieces; more than this many open at once only costs reopening.
constexpr std::size_t kOpenPieces = 64;

}  // namespace

std::optional<SplitRecovery> SplitRecovery::Plan(const PieceSet& set, std::uint64_t length,
                                                 std::uint64_t pieceLength, int recovery,
                                                 std::optional<FileAttributes> attributes) {
  if (recovery < 1 || recovery > kMaxRecovery) return std::nullopt;
  RecoveryHeader description;
  description.name = set.Key();
  description.attributes = attributes;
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

void SplitRecovery::Write(int source, const std::string& sourcePath, RenameTransaction& transaction,
                          const SplitPlan& plan, const SharedFolder& shared,
                          std::uint32_t createMode, const RecoveryWork& work) const {
  // Coded from the very buffers written to the pieces, not from a second read of the
  // source nor of the pieces: what the recovery pieces vouch for is what the set holds,
  // and every byte passes through memory once.
  const RecoveryLayout::Parameters& params = layout_.Params();
  TeeReader pieces(
      source, sourcePath, params.sourceLength, params.pieceLength,
      [&](std::int64_t k) { return transaction.TempName(k); }, kOpenPieces, work.meter);
  TransactionFiles output(transaction, plan, shared, createMode);
  RecoveryEncoder(description_, work).Run(pieces, output);
  pieces.Finish();
}

}  // namespace tesmarin
