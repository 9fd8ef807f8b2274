/*
 * Forks a child that works out a string, and carries that string back through a pipe which the
 * parent drains before it collects the exit status.
 */
#include "ChildRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tesmarin::testing {

std::string ChildRun::Run(const std::function<std::string()>& prepare,
                          const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string result = prepare();
    if (result.empty()) result = body();
    const ssize_t n = ::write(fds[1], result.data(), result.size());
    ::_exit(n == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string result;
  char buf[512];
  // The loop ends when the last write end is closed. Waiting for the child first could hang both
  // sides once an answer outgrows the pipe.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the child did not end well)";
  return result;
}

}  // namespace tesmarin::testing
