#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace tesmarin::testing {

// Runs part of a test as another user, in a child process of its own: what a shared
// folder looks like to someone who does not own it, or what another user can plant there.
// Only root can switch users; a test that needs it skips elsewhere.
class OtherUser {
 public:
  static constexpr uid_t kNobody = 65534;
  static constexpr uid_t kStranger = 65533;  // a user no account names

  // Whether this process may run anything as another user.
  static bool Available();
  // Runs body as uid (and its own group) in a child and answers what body answered; a
  // child that did not end well answers "the child as <uid> failed: ...".
  static std::string Run(uid_t uid, const std::function<std::string()>& body);
  // Makes a child process that is uid and nothing else from here on; answers its id in the
  // parent and 0 in the child, as fork does. The child ends with _exit.
  static pid_t Fork(uid_t uid);
};

}  // namespace tesmarin::testing
