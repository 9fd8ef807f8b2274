#pragma once

#include <functional>
#include <string>

namespace tesmarin {

// Names for the files an operation keeps out of sight until it succeeds: a new file
// being written ("part"), an old file moved aside while it is replaced ("old"), and an
// old file moved aside to be removed ("drop").
// They sit in the final file's folder, so a rename moves them into place:
//
//   film.avi.dp3  ->  .film.avi.dp3.<pid>.tesmarin-part
//
// hidden, named after the file they stand for and the process that made them. A name
// too long for the folder is shortened from the end of the final name's part.
class TempNames {
 public:
  enum class Kind { Part, Old, Drop };

  static std::string For(const std::string& finalPath, Kind kind);

  // Clears away the leftovers of earlier runs that were killed or failed to clean up:
  // temp files in folder whose process is gone (or is this one, which keeps none between
  // operations), and whose final name passes belongs(finalName, shortened). A shortened
  // name holds only a prefix of its final name. An old file that was moved aside for a
  // replacement that never took its name goes back to that name; every other leftover
  // is deleted.
  static void SweepLeftovers(const std::string& folder,
                             const std::function<bool(const std::string&, bool)>& belongs);
};

}  // namespace tesmarin
