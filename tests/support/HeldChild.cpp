/*
 * Forks a child that stops itself at a chosen call and goes on when the parent closes a pipe. The
 * child reports its process id through held_, where WaitUntilHeld reads it, then blocks reading
 * go_. Release closes the parent's end of go_, reaps the child and keeps the status for later
 * calls.
 */
#include "HeldChild.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tesmarin::testing {

HeldChild::HeldChild(SysCall kind, std::int64_t k,
                     const std::function<int(const std::function<void()>& hold)>& body) {
  if (::pipe(held_) != 0 || ::pipe(go_) != 0) return;
  child_ = ::fork();
  // The parent closes its write end of held_, so a child that ends early gives WaitUntilHeld an
  // end of file, not an endless wait.
  if (child_ != 0) {
    ::close(held_[1]);
    ::close(go_[0]);
    held_[1] = go_[0] = -1;
    return;
  }
  ::close(held_[0]);
  ::close(go_[1]);
  const int held = held_[1];
  const int go = go_[0];
  ::_exit(body([kind, k, held, go] {
    FaultSeam::StartCounting();
    FaultSeam::OnCall(kind, k, [held, go] {
      const pid_t self = ::getpid();
      char byte = 0;
      if (::write(held, &self, sizeof self) != sizeof self || ::read(go, &byte, 1) < 0) ::_exit(3);
    });
  }));
}

HeldChild::~HeldChild() {
  Release();
  for (int fd : {held_[0], held_[1], go_[0], go_[1]})
    if (fd >= 0) ::close(fd);
}

bool HeldChild::WaitUntilHeld(pid_t* pid) {
  pid_t self = 0;
  if (child_ < 0 || ::read(held_[0], &self, sizeof self) != sizeof self) return false;
  if (pid != nullptr) *pid = self;
  return true;
}

int HeldChild::Release() {
  if (child_ < 0) return status_;
  if (go_[1] >= 0) {
    ::close(go_[1]);  // an end of file lets it go on as well as a byte
    go_[1] = -1;
  }
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  // An exit with 3 answers 3; SIGKILL answers 128 + 9 = 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

}  // namespace tesmarin::testing
