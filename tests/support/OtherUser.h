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
  // Makes this process uid (and its own group) and nothing else, for good: only in a
  // child. False when it could not.
  static bool Become(uid_t uid);
  // Runs body as uid in a child (ChildRun) and answers what body answered.
  static std::string Run(uid_t uid, const std::function<std::string()>& body);
};

}  // namespace tesmarin::testing
