#pragma once

#include <string>

namespace tesmarin {

// Properties that must hold for any byte string taken as a path and as a size text. The fuzzer
// feeds it random input; the tests replay the inputs it has kept.
class PathAndSizeChecks {
 public:
  // Answers what went wrong, or "" when every property holds.
  static std::string Check(const std::string& input);

 private:
  static std::string CheckPath(const std::string& path);
  static std::string CheckSizeText(const std::string& text);
};

}  // namespace tesmarin
