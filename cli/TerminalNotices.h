#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/api/Notices.h"
#include "engine/api/ProgressEstimate.h"
#include "engine/api/VerifyRequest.h"

// The notices in a shell, where scripts read them: a run's result (the success line,
// verify's table) on standard output, and everything that says why a run did not do its
// work (a refusal, an error, a cancel, a question nobody could answer) or warns on the way
// on standard error, prefixed "tesmarin-cli: " and naming the file or folder. The question
// goes to the terminal, and a one-line progress bar to standard error when that is one.
//
// The engine says its refusals and its success in one way, as the window's message box
// shows them; which of the two a message is shows only when the run has ended: a run says
// its verdict last. So a message waits until the next one, which makes it a remark on
// the way, or until End, which knows how the run ended.
class TerminalNotices : public tesmarin::Notices {
 public:
  struct Options {
    // Answers every question Yes.
    bool assumeYes = false;
    // Prints nothing but errors: no result, no table, no progress.
    bool quiet = false;
    // Standard output carries the run's data: the result goes to standard error.
    bool dataOnOutput = false;
    // The table is the whole result, for scripts: no line in words after it.
    bool tableOnly = false;
  };
  // stop: what ends a waiting question with No, and what a closed standard output asks to
  // stop (nobody reads what the run would say).
  TerminalNotices(Options options, std::stop_source stop);

  void Message(const std::string& text) override;
  bool Question(const std::string& text, Ask ask) override;
  void Progress(const tesmarin::TransferProgress& progress) override;

  // What the run's file and folder are called, for the refusals that name neither: "找不到
  // 文件！" names the file, "磁盘空间不够！" the folder the pieces go to.
  void Name(std::string file, std::string folder);
  // The run has ended: the message it said last is its result when done, otherwise why
  // not.
  void End(bool done);
  // An error on standard error, naming file when it is not empty.
  void Error(const std::string& text, const std::string& file = {});
  // One line of a check on standard output: the piece's name, its length and what was
  // found, separated by tabs. porcelain: the form for scripts, the same in every
  // language, with a tab, a newline or a backslash in the name written \t, \n and \\.
  void PieceLine(const tesmarin::VerifyRequest::Piece& piece, bool porcelain);

  // The errno of the first write to standard output that failed, or 0. EPIPE: the reader
  // went away.
  int OutputError() const { return outputError_; }
  // Makes sure everything written to standard output has gone out; false when it could
  // not (OutputError says why).
  bool FlushOutput();

 private:
  // Removes the progress line, if one is shown.
  void ClearProgress();
  // The message that waited, as a remark on the way.
  void SayPending();
  void ToOutput(const std::string& text);
  // Keeps the first failure of a write to standard output, from errno.
  void OutputFailed();
  // Each line of text on standard error, prefixed and, for a text that names nothing,
  // naming what it is about.
  void ToError(const std::string& text);

  Options options_;
  std::stop_source stop_;
  bool progressToTerminal_;
  bool progressShown_ = false;
  std::optional<std::string> pending_;
  std::string file_;
  std::string folder_;
  int outputError_ = 0;
  std::chrono::steady_clock::time_point started_;
  tesmarin::ProgressEstimate estimate_;
};
