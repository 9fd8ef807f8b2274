#include "OtherUser.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tesmarin::testing {

bool OtherUser::Available() {
  return ::geteuid() == 0;
}

pid_t OtherUser::Fork(uid_t uid) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const gid_t gid = static_cast<gid_t>(uid);
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
      ::setresuid(uid, uid, uid) != 0)
    ::_exit(125);
  ::umask(022);
  return 0;
}

std::string OtherUser::Run(uid_t uid, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = Fork(uid);
  if (child == 0) {
    ::close(fds[0]);
    const std::string result = body();
    const ssize_t n = ::write(fds[1], result.data(), result.size());
    ::_exit(n == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child as " + std::to_string(uid) + " failed: status " + std::to_string(status) +
           " " + result;
  return result;
}

}  // namespace tesmarin::testing
