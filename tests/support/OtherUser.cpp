/*
 * Gives up root for another user, in a child when called through Run, so that the test's own
 * process keeps its rights.
 */
#include "OtherUser.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildRun.h"

namespace tesmarin::testing {

bool OtherUser::Available() {
  return ::geteuid() == 0;
}

bool OtherUser::Become(uid_t uid) {
  const gid_t gid = static_cast<gid_t>(uid);
  // The user id goes last: without root, the group calls would be refused.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
      ::setresuid(uid, uid, uid) != 0)
    return false;
  ::umask(022);
  return true;
}

std::string OtherUser::Run(uid_t uid, const std::function<std::string()>& body) {
  return ChildRun::Run(
      [uid] { return Become(uid) ? "" : "cannot become user " + std::to_string(uid); }, body);
}

}  // namespace tesmarin::testing
