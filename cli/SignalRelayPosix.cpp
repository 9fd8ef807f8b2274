#include "SignalRelay.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

namespace {

bool Ignored(int s) {
  struct sigaction old {};
  return ::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

}  // namespace

SignalRelay::SignalRelay(std::stop_source stop) : state_(std::make_shared<State>()) {
  state_->stop = std::move(stop);
  pipeIgnored_ = Ignored(SIGPIPE);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  // A blocked signal is kept for sigwait even when its action is to ignore it: one that
  // was ignored from the start must not be waited for at all.
  bool any = false;
  for (const int s : {SIGINT, SIGTERM, SIGHUP})
    if (!Ignored(s)) any = sigaddset(&signals, s) == 0 || any;
  if (!any) return;
  // Blocked here, and so in every thread started later: only the relay takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([state = state_, signals] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0) continue;
      int none = 0;
      if (!state->received.compare_exchange_strong(none, received))
        EndBy(received);  // the second one: the user means it
      state->stop.request_stop();
    }
  }).detach();
}

void SignalRelay::EndBy(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // Should the signal not end the program after all, the status says the same.
  ::_exit(128 + signal);
}

void SignalRelay::EndByPipe() const {
  if (pipeIgnored_) ::_exit(1);
  EndBy(SIGPIPE);
}
