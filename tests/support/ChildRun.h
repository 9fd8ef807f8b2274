#pragma once

#include <functional>
#include <string>

namespace tesmarin::testing {

// Runs part of a test in a child process of its own, so that what that part changes about
// its process (its user, a resource limit) ends with it.
class ChildRun {
 public:
  // In the child: prepare, which answers "" or why the child cannot go on; then body.
  // Answers what the child answered, with a note when it did not end well.
  static std::string Run(const std::function<std::string()>& prepare,
                         const std::function<std::string()>& body);
};

}  // namespace tesmarin::testing
