#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/set/PieceSet.h"

namespace tesmarin {

// What one commit puts in place and takes away, in one folder and under one key (see
// WorkingNames). A split's plan is small and fixed-size whatever the number of pieces,
// and it is all that the journal holds: enough for the next run to finish a commit that a
// crash cut short.
class CommitPlan {
 public:
  // A split into pieces key.dp0 .. key.dp(pieces-1) in folder, with the checksum file
  // key.dp.sha256 when checksum is set. Every other piece of the key goes, beyond any gap,
  // and so does a checksum file that the split does not write.
  static CommitPlan Split(std::string folder, std::string key, std::int64_t pieces, bool checksum);
  // One new file at finalPath, replacing whatever has that name (a join's output).
  static CommitPlan Single(const std::string& finalPath);

  const std::string& Folder() const { return folder_; }
  const std::string& Key() const { return key_; }
  std::int64_t NewFiles() const;
  // The path that new file i takes: the pieces in order, then the checksum file.
  std::string FinalPath(std::int64_t i) const;
  // Whether the commit takes away the folder's entry of this name.
  bool Removes(const std::string& fileName) const;
  // A split writes its journal before the first rename and syncs its whole filesystem
  // first; a single file needs neither.
  bool IsSplit() const { return isSplit_; }

  std::string Serialize() const;
  // Nothing when text is not a whole journal of this format.
  static std::optional<CommitPlan> Parse(const std::string& folder, const std::string& text);

 private:
  bool isSplit_ = false;
  std::string folder_;
  std::string key_;
  std::int64_t pieces_ = 0;
  bool checksum_ = false;
  std::string single_;  // the single file's name
  PieceSet set_{""};    // a split's pieces, named once
};

}  // namespace tesmarin
