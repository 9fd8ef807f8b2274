#include "engine/recovery/write/TransactionFiles.h"

#include "engine/sys/Replaceable.h"

namespace tesmarin {

TransactionFiles::TransactionFiles(RenameTransaction& transaction, const SplitPlan& plan,
                                   const SharedFolder& shared, std::uint32_t createMode)
    : transaction_(transaction), plan_(plan), shared_(shared), createMode_(createMode) {}

TransactionFiles::~TransactionFiles() {
  for (auto& [index, slot] : open_) slot->CloseQuietly();
}

FileSlot& TransactionFiles::Create(std::int64_t file) {
  return Make(plan_.RecoveryIndex(file));
}

void TransactionFiles::Finished(std::int64_t file) {
  Close(plan_.RecoveryIndex(file));
}

FileSlot& TransactionFiles::CreatePiece(std::int64_t piece) {
  return Make(piece);
}

void TransactionFiles::PieceFinished(std::int64_t piece) {
  Close(piece);
}

FileSlot& TransactionFiles::Make(std::int64_t index) {
  std::lock_guard lock(mutex_);
  const auto old = Replaceable::Check(plan_.SetPath(index), shared_);
  const std::int64_t i = plan_.PositionOf(index);
  transaction_.Started(i);
  auto slot = std::make_unique<FileSlot>();
  slot->Bind(transaction_.TempName(i));
  slot->Create(old ? &*old : nullptr, createMode_);
  return *(open_[index] = std::move(slot));
}

void TransactionFiles::Close(std::int64_t index) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(index);
  // Written back now, like a large piece, so that the sync before the commit finds little
  // left to do. A repair reads a new piece back by its path, so closing it is no loss.
  found->second->StartWriteback();
  found->second->Close();
  open_.erase(found);
}

}  // namespace tesmarin
