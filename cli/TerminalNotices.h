#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "engine/api/Notices.h"
#include "engine/api/ProgressEstimate.h"
#include "engine/api/VerifyRequest.h"

// The notices on a terminal: messages on standard output, the question on the terminal,
// and a one-line progress bar on standard error when that is a terminal.
class TerminalNotices : public tesmarin::Notices {
 public:
  // assumeYes answers every question Yes; stop ends a waiting question with No.
  TerminalNotices(bool assumeYes, std::stop_token stop);

  void Message(const std::string& text) override;
  bool Question(const std::string& text) override;
  void Progress(const tesmarin::TransferProgress& progress) override;

  // Removes the progress line, if one is shown.
  void ClearProgress();
  // The error box's text, on standard error.
  void Error(const std::string& text);
  // One line of a check: the piece's name, its length and what was found, on standard
  // output, separated by tabs.
  void PieceLine(const tesmarin::VerifyRequest::Piece& piece);

 private:
  bool assumeYes_;
  std::stop_token stop_;
  bool progressToTerminal_;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point started_;
  tesmarin::ProgressEstimate estimate_;
};
