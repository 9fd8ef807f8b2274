#pragma once

#include <string>

namespace tesmarin {

// Where a run is to write, looked at before it writes anything, so that what is wrong
// with it reaches the user in the program's own words, naming the place, instead of as
// the error box that the first write would give: a folder that is not there or is no
// folder, a folder that cannot be written (read-only media, no permission), an output
// that is a folder. Anything else the system reports is left to the run itself.
class WritePlace {
 public:
  // What the user is told about writing new files into folder ("" for the current one),
  // or empty when nothing is wrong that a look can tell.
  static std::string FolderProblem(const std::string& folder);
  // The same for a file to be written at path: a folder of that name, or its folder's
  // problem.
  static std::string OutputProblem(const std::string& path);
};

}  // namespace tesmarin
