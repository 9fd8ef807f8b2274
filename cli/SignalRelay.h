#pragma once

#include <stop_token>

// Turns Ctrl+C (and a polite kill, or a closed terminal) into a stop request for the
// running split or join, which then undoes its work and ends; a second one ends the
// program at once. The signals are handled on a thread of their own, so the run and its
// workers never see them. Make it before any other thread exists.
class SignalRelay {
 public:
  SignalRelay();
  std::stop_token Token() const { return source_.get_token(); }
  bool StopRequested() const { return source_.stop_requested(); }

 private:
  std::stop_source source_;
};
