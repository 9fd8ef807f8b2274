#include "SignalRelay.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

SignalRelay::SignalRelay() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  // Blocked here, and so in every thread started later: only the relay takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, source = source_]() mutable {
    int received = 0;
    for (int seen = 0;; ++seen) {
      if (sigwait(&signals, &received) != 0) continue;
      if (seen > 0) ::_exit(128 + SIGINT);  // the second one: the user means it
      source.request_stop();
    }
  }).detach();
}
