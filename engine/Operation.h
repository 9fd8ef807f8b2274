#pragma once

#include <atomic>
#include <string>

#include "CopyOptions.h"
#include "Notices.h"
#include "TransferState.h"

namespace tesmarin {

// What a split and a join share: the transfer state they work on, the user notices they
// speak through, how they copy, and the file check they both start with.
class Operation {
 public:
  Operation(TransferState& state, Notices& notices, const CopyOptions& options,
            const std::atomic<bool>& cancel);

  // Answers true, after telling the user "找不到文件！", when path names no regular file.
  bool FileNotFound(const std::string& path);

 protected:
  TransferState& state_;
  Notices& notices_;
  const CopyOptions& options_;
  const std::atomic<bool>& cancel_;
};

}  // namespace tesmarin
