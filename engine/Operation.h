#pragma once

#include <string>

#include "RunContext.h"
#include "TransferState.h"

namespace tesmarin {

// What a split and a join share: the context they run in, the transfer state they own,
// and the file check they both start with.
class Operation {
 public:
  explicit Operation(const RunContext& context) : context_(context) {}
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Answers true, after telling the user "找不到文件！", when path names no regular file.
  bool FileNotFound(const std::string& path);

 protected:
  // Throws OperationCancelled once the user has asked the run to stop, whenever that was.
  void ThrowIfCancelled() const;

  Notices& notices() const { return context_.notices; }

  const RunContext& context_;
  TransferState state_;
};

}  // namespace tesmarin
