#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesmarin {

// What a quick look at a set finds from its pieces' names and lengths alone, for a
// front end's line about the set. The bytes are Verify's to check.
struct SetSummary {
  enum class Kind {
    NotASet,           // the path names no existing piece
    Whole,             // every piece there, with lengths that fit
    Problem,           // a piece missing, cut short or grown, or an unusable list: text
    LastMayBeMissing,  // the last piece may be missing: text names it
    Rebuildable,       // pieces missing or of a wrong length, which the set's recovery
                       // pieces can rebuild: pieces names them; Join rebuilds, Repair mends
    BeyondRepair,      // more missing than the recovery pieces can rebuild: pieces names
                       // the pieces lost for good, text says so
  };

  Kind kind = Kind::NotASet;
  std::int64_t count = 0;   // pieces 0 .. count-1 are there
  std::uint64_t total = 0;  // their bytes
  bool listed = false;      // a checksum list lies beside the set: Verify can check the bytes
  std::int64_t recovery = 0;  // recovery pieces beside the set (NAME.dprN)
  std::string text;           // what is wrong, naming the piece, for Problem, LastMayBeMissing
                              // and BeyondRepair
  // For Rebuildable and BeyondRepair, the files by name: pieces, then recovery pieces.
  std::vector<std::string> pieces;
};

}  // namespace tesmarin
