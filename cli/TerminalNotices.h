#pragma once

#include <chrono>
#include <string>

#include "Notices.h"

// The notices on a terminal: messages on standard output, the question on the terminal,
// and a one-line progress bar on standard error when that is a terminal.
class TerminalNotices : public tesmarin::Notices {
 public:
  explicit TerminalNotices(bool assumeYes);

  void Message(const std::string& text) override;
  bool Question(const std::string& text) override;
  void Progress(const tesmarin::TransferProgress& progress) override;

  // Removes the progress line, if one is shown.
  void ClearProgress();
  // The last message shown, to tell success from a refusal.
  const std::string& LastMessage() const { return lastMessage_; }

 private:
  bool assumeYes_;
  bool progressToTerminal_;
  bool progressShown_ = false;
  std::string lastMessage_;
  std::chrono::steady_clock::time_point started_;
};
