#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "engine/commit/RenameTransaction.h"
#include "engine/commit/SplitPlan.h"
#include "engine/recovery/write/RepairOutput.h"
#include "engine/sys/SharedFolder.h"

namespace tesmarin {

// The files a split's recovery pieces or a repair write, as new files of a transaction on
// the set's plan: each is created under its working name, as the plan numbers it, and
// takes its final name only at the commit. A file the transaction has started is the
// transaction's to remove when the run fails.
class TransactionFiles : public RepairOutput {
 public:
  // plan: the transaction's own.
  TransactionFiles(RenameTransaction& transaction, const SplitPlan& plan,
                   const SharedFolder& shared, std::uint32_t createMode);
  ~TransactionFiles() override;

  FileSlot& Create(std::int64_t file) override;
  void Finished(std::int64_t file) override;
  FileSlot& CreatePiece(std::int64_t piece) override;
  void PieceFinished(std::int64_t piece) override;

 private:
  FileSlot& Make(std::int64_t index);
  void Close(std::int64_t index);

  RenameTransaction& transaction_;
  const SplitPlan& plan_;
  const SharedFolder& shared_;
  std::uint32_t createMode_;
  std::mutex mutex_;
  std::map<std::int64_t, std::unique_ptr<FileSlot>> open_;  // by index in the set
};

}  // namespace tesmarin
