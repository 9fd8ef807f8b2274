#include "SignalRelay.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>

// Windows has no signals to wait for: the console calls a handler, on a thread of its own,
// for Ctrl+C, Ctrl+Break, and a closed console window, a logoff or a shutdown. A process
// started with Ctrl+C ignored (a parent that ignored it, or a new process group) is not
// sent one, as the one who started it asked.
namespace {

// Set once, before the handler is installed, and never freed: the handler may be called
// until the process is gone, after main has returned.
const std::shared_ptr<SignalRelay::State>* relayed = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const int signal = interrupt ? SIGINT : SIGTERM;
  int none = 0;
  if (!(*relayed)->received.compare_exchange_strong(none, signal))
    SignalRelay::EndBy(signal);  // the second one: the user means it
  (*relayed)->stop.request_stop();
  // After a closed window, a logoff or a shutdown the system ends the process as soon as
  // the handler returns: wait here while the run undoes its work and ends the program
  // itself, in the few seconds the system allows.
  if (!interrupt) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

SignalRelay::SignalRelay(std::stop_source stop) : state_(std::make_shared<State>()) {
  state_->stop = std::move(stop);
  relayed = new std::shared_ptr<State>(state_);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SignalRelay::EndBy(int signal) {
  // What a shell reports on Linux for a program that a signal ended, 130 after Ctrl+C:
  // scripts that read the status see the same on both.
  ::_exit(128 + signal);
}

// Windows has no SIGPIPE: a write to a pipe whose reader went away fails, as on Linux
// where SIGPIPE was ignored from the start, and the end is the same.
void SignalRelay::EndByPipe() const {
  ::_exit(1);
}
