#pragma once

#include <atomic>
#include <memory>
#include <stop_token>

// Turns Ctrl+C (SIGINT), a polite kill (SIGTERM) and a closed terminal (SIGHUP) into a
// stop request for the running split or join, which then undoes its work and ends; a
// second one ends the program at once. The signals are handled on a thread of their own,
// so the run and its workers never see them. Make it before any other thread exists.
//
// A signal that was ignored when the program started stays ignored, as the one who
// started it asked (nohup, trap '' HUP): it stops nothing. SIGPIPE is ignored while the
// program runs, so that a write to a reader that went away fails instead of killing the
// program before it has cleaned up; EndByPipe then ends it as the signal would have.
//
// On Windows the console's Ctrl+C and Ctrl+Break stand for SIGINT, and a closed console
// window, a logoff or a shutdown for SIGTERM: the same stop, and the same status after it.
class SignalRelay {
 public:
  explicit SignalRelay(std::stop_source stop);

  // The signal that asked the run to stop, or 0.
  int Received() const { return state_->received.load(); }

  // Ends the program as the signal would have ended it, now that the run has undone its
  // work: the shell sees 128 + its number, and a script or a loop that the user
  // interrupted stops too, instead of going on with its next command. What is still
  // buffered for standard output and error must have been flushed.
  [[noreturn]] static void EndBy(int signal);
  // The end after standard output's reader went away: quietly, by SIGPIPE as programs in
  // a pipe end then, or with status 1 where SIGPIPE was ignored from the start (the one
  // who started the program asked for a failed write instead).
  [[noreturn]] void EndByPipe() const;

  // Shared with what receives the signals (a thread of the relay's, or the console's
  // handler on Windows), which may outlive main.
  struct State {
    std::stop_source stop;
    std::atomic<int> received{0};
  };

 private:
  std::shared_ptr<State> state_;
  bool pipeIgnored_ = false;
};
