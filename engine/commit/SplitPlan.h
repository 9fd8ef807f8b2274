#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commit/CommitPlan.h"
#include "engine/set/PieceSet.h"

namespace tesmarin {

// A split into the pieces key.dp0 .. key.dp(pieces-1) in folder, then the checksum list
// key.dp.sha256 when listed, then the recovery pieces key.dpr0 .. key.dpr(recovery-1).
// Every other piece and recovery piece of the key goes, beyond any gap, and so does a
// list that the split does not write. Its commit changes many names, and so is
// journalled (CommitJournal); the plan is all that the journal needs besides the new
// files' identities, and is the same size for any number of pieces.
class SplitPlan final : public CommitPlan {
 public:
  SplitPlan(std::string folder, std::string key, std::int64_t pieces, bool listed,
            std::int64_t recovery = 0);

  std::int64_t Pieces() const { return pieces_; }
  bool Listed() const { return listed_; }
  std::int64_t Recovery() const { return recovery_; }
  // The index of recovery piece q among the new files.
  std::int64_t RecoveryIndex(std::int64_t q) const { return pieces_ + (listed_ ? 1 : 0) + q; }

  // The split's files in order: the pieces, then the list, then the recovery pieces.
  std::int64_t SetFiles() const { return RecoveryIndex(recovery_); }
  std::string SetPath(std::int64_t index) const;
  // A repair writes only some of the set's files anew (ascending indices among SetFiles);
  // the others stay as they are, and what the split would remove still goes.
  void Only(std::vector<std::int64_t> indices) { only_ = std::move(indices); }
  bool Partial() const { return only_.has_value(); }
  // The index among SetFiles of new file i.
  std::int64_t IndexOf(std::int64_t i) const {
    return only_ ? (*only_)[static_cast<std::size_t>(i)] : i;
  }

  // The new file that holds the set's file `index`, which must be one of them.
  [[nodiscard]] std::int64_t PositionOf(std::int64_t index) const;

  std::int64_t NewFiles() const override {
    return only_ ? static_cast<std::int64_t>(only_->size()) : SetFiles();
  }
  std::string FinalPath(std::int64_t i) const override { return SetPath(IndexOf(i)); }
  bool Removes(std::string_view fileName) const override;
  // Whether the commit may take away the entry at path: only a regular file of this
  // user's (not followed if a link). A folder, a FIFO or another user's file that merely
  // has a piece's name is no piece of ours.
  [[nodiscard]] static bool OursToRemove(const std::string& path);
  // The name of the first entry in the folder that the plan removes but may not, if any.
  [[nodiscard]] std::optional<std::string> FirstNotOursToRemove() const;
  // The folder takes names that differ only in case for one (FolderCase): the pieces and
  // list of the key under any spelling go too. Not part of the journal: each writer asks
  // the folder itself.
  void IgnoreCase() { ignoreCase_ = true; }
  std::string Spelled(const std::string& fileName) const override;

 private:
  // Removes, for the name exactly as the plan spells the key.
  bool RemovesSpelled(std::string_view fileName) const;
  // The key's own spelling of a piece or list name of the key in another case, or "".
  std::string OwnSpelling(std::string_view fileName) const;

  PieceSet set_;
  std::int64_t pieces_;
  bool listed_;
  std::int64_t recovery_;
  std::optional<std::vector<std::int64_t>> only_;
  bool ignoreCase_ = false;
};

}  // namespace tesmarin
