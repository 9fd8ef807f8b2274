#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "engine/api/CopyOptions.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/copy/TransferState.h"

namespace tesmarin {

// Moves byte ranges from one slot to another at the slots' positions, in the kernel with
// copy_file_range where it can (no copy through user space; a reflink on filesystems
// that share blocks), else through the transfer buffer. Once the kernel path has been
// refused, the rest of the run uses read/write. Between chunks it honours the stop token
// and counts the bytes on the meter (on the run's own thread it also reports them), and
// starts the output's write-back every few megabytes.
class RangeCopier {
 public:
  RangeCopier(TransferState& state, const CopyOptions& options, std::stop_token stop,
              ProgressMeter& meter, bool onRunThread);

  // Copies exactly count bytes. Input that ends early fails with "I/O error 5": the file
  // changed under us, and a short copy must never pass for a whole one.
  void Copy(FileSlot& in, FileSlot& out, std::uint64_t count);
  // Throws OperationCancelled if the run has been asked to stop.
  void CheckCancel() const;

 private:
  // Answers the bytes left when the kernel path gave up.
  std::uint64_t CopyInKernel(FileSlot& in, FileSlot& out, std::uint64_t count);
  void CopyThroughBuffer(FileSlot& in, FileSlot& out, std::uint64_t count);
  void Advance(std::uint64_t bytes);
  // The write-back of the output, after a copy of bytes that ended at its position.
  static void Pace(FileSlot& out, std::uint64_t bytes);

  TransferState& state_;
  const CopyOptions& options_;
  std::stop_token stop_;
  ProgressMeter& meter_;
  bool onRunThread_;
  bool useKernel_;
  std::size_t chunk_;
};

}  // namespace tesmarin
