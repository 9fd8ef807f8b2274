#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "CopyOptions.h"
#include "Notices.h"
#include "TransferState.h"

namespace tesmarin {

// Moves byte ranges from one slot to another at the slots' positions, in the kernel with
// copy_file_range where it can (no copy through user space; a reflink on filesystems
// that share blocks), else through the transfer buffer. Once the kernel path has been
// refused, the rest of the operation uses read/write. Between chunks it honours a cancel
// request and reports progress.
class RangeCopier {
 public:
  RangeCopier(TransferState& state, const CopyOptions& options, Notices& notices,
              const std::atomic<bool>& cancel, std::uint64_t total);

  // Copies exactly count bytes. Input that ends early fails with "I/O error 5": the file
  // changed under us, and a short copy must never pass for a whole one.
  void Copy(FileSlot& in, FileSlot& out, std::uint64_t count);
  // Reports the final progress, done == total.
  void Finish();
  // Throws OperationCancelled if the user asked to stop.
  void CheckCancel() const;

  bool UsesKernel() const { return useKernel_; }
  std::uint64_t Done() const { return done_; }

 private:
  // Answers the bytes left when the kernel path gave up.
  std::uint64_t CopyInKernel(FileSlot& in, FileSlot& out, std::uint64_t count);
  void CopyThroughBuffer(FileSlot& in, FileSlot& out, std::uint64_t count);
  void Advance(std::uint64_t bytes);

  TransferState& state_;
  const CopyOptions& options_;
  Notices& notices_;
  const std::atomic<bool>& cancel_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  bool useKernel_;
  std::size_t chunk_;
  std::chrono::steady_clock::time_point lastReport_;
};

}  // namespace tesmarin
