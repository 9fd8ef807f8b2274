#include "engine/recovery/SplitRecovery.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/recovery/FileCache.h"
#include "engine/recovery/PieceFileReader.h"
#include "engine/recovery/RecoveryEncoder.h"
#include "engine/recovery/RecoveryOutput.h"
#include "engine/sys/Replaceable.h"

namespace tesmarin {

namespace {

// Pieces kept open for reading at a time: well below a descriptor limit of 1024, with
// room for the split's own files.
constexpr std::size_t kOpenPieces = 64;

// The recovery pieces as new files of the split's transaction.
class TransactionOutput : public RecoveryOutput {
 public:
  TransactionOutput(RenameTransaction& transaction, std::int64_t firstIndex, const PieceSet& set,
                    const SharedFolder& shared, mode_t createMode)
      : transaction_(transaction),
        firstIndex_(firstIndex),
        set_(set),
        shared_(shared),
        createMode_(createMode) {}

  ~TransactionOutput() override {
    for (auto& [file, slot] : open_) slot->CloseQuietly();
  }

  FileSlot& Create(std::int64_t file) override {
    std::lock_guard lock(mutex_);
    const auto old = Replaceable::Check(set_.RecoveryName(file), shared_);
    const std::int64_t index = firstIndex_ + file;
    transaction_.Started(index);
    auto slot = std::make_unique<FileSlot>();
    slot->Bind(transaction_.TempName(index));
    slot->Create(old ? &*old : nullptr, createMode_);
    return *(open_[file] = std::move(slot));
  }

  void Finished(std::int64_t file) override {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(file);
    // Written back now, like a large piece, so that the sync before the commit finds
    // little left to do.
    found->second->StartWriteback();
    found->second->Close();
    open_.erase(found);
  }

 private:
  RenameTransaction& transaction_;
  std::int64_t firstIndex_;
  const PieceSet& set_;
  const SharedFolder& shared_;
  mode_t createMode_;
  std::mutex mutex_;
  std::map<std::int64_t, std::unique_ptr<FileSlot>> open_;
};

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

void SplitRecovery::Write(RenameTransaction& transaction, std::int64_t firstIndex,
                          const SharedFolder& shared, mode_t createMode,
                          const RecoveryWork& work) const {
  // Coded from the pieces as written, not from a second read of the source: what the
  // recovery pieces vouch for is what the set holds, even if the source changed since.
  FileCache pieces(kOpenPieces);
  PieceFileReader reader([&](std::int64_t k) { return transaction.TempName(k); }, pieces);
  TransactionOutput output(transaction, firstIndex, set_, shared, createMode);
  RecoveryEncoder(description_, work).Run(reader, output);
}

}  // namespace tesmarin
