#pragma once

#include <atomic>
#include <string>

#include "CopyOptions.h"
#include "Notices.h"
#include "TransferState.h"

namespace tesmarin {

// The front ends' entry point: runs one split or join at a time on its transfer state.
// An operation either succeeds (and says so through the notices), stops after telling
// the user why, or throws: EngineError for the error box, OperationCancelled after
// RequestCancel. A failed or cancelled operation has changed no file.
class Engine {
 public:
  explicit Engine(Notices& notices, CopyOptions options = {});

  // source: the file to split; sizeText: the piece length in kilobytes, as typed.
  void Split(const std::string& source, const std::string& sizeText);
  // piece: a piece of the set, normally the header piece .dp0; output: the file to write.
  void Join(const std::string& piece, const std::string& output);

  // Asks the running operation to stop; it does so within a fraction of a second. Safe
  // from any thread and from a signal handler. Each operation starts uncancelled.
  void RequestCancel() noexcept { cancel_.store(true, std::memory_order_relaxed); }

  TransferState& State() { return state_; }
  CopyOptions& Options() { return options_; }

 private:
  Notices& notices_;
  CopyOptions options_;
  TransferState state_;
  std::atomic<bool> cancel_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "RequestCancel must be signal-safe");
};

}  // namespace tesmarin
