#pragma once

#include <string>

#include "engine/api/RunContext.h"
#include "engine/commit/SetLock.h"
#include "engine/copy/TransferState.h"
#include "engine/set/PieceSet.h"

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
  // True, after telling the user, when the set cannot be read as it stands: another run
  // holds it, or it was left in the middle of a split that cannot be finished here.
  // Otherwise the set's lock is held, for reading, or for writing too with alsoWritten,
  // and a split of it that a crash cut short in its commit has been finished first, so
  // that the set is wholly one set, never a mix.
  bool SetUnavailable(const PieceSet& set, SetLock& lock, bool alsoWritten);

  Notices& notices() const { return context_.notices; }

  const RunContext& context_;
  TransferState state_;
};

}  // namespace tesmarin
