#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/RunContext.h"
#include "engine/commit/SetDoor.h"
#include "engine/recovery/RecoveryPieces.h"
#include "engine/set/ChecksumFile.h"
#include "engine/set/PieceSet.h"

namespace tesmarin {

// What a split, a join, a check and a repair share: the context they run in, the file check they
// start with, and the one rule by which they take a set.
class Operation {
 public:
  explicit Operation(const RunContext& context) : context_(context) {}
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Answers true, after telling the user "找不到文件！", when path names no regular file.
  [[nodiscard]] bool FileNotFound(const std::string& path);
  // Answers true, after telling the user so, when the chosen file is not named as a piece
  // or a recovery piece of a set (NAME.dpN, NAME.dprN).
  [[nodiscard]] bool NotAPiece(const std::string& chosen);

 protected:
  // Takes a set, or a join's output, through its door. True once it is Ready, after
  // telling the user of any journal it ignored; false after telling the user why not:
  // another run holds it, a commit is unfinished, or something is in the way.
  [[nodiscard]] bool Enter(SetDoor& door);
  // The start of a run on the set a chosen file belongs to (a piece or a recovery piece):
  // the file must be there and be named as one, and the set is taken through its door.
  // False after telling the user why not.
  [[nodiscard]] bool EnterSetOf(const std::string& chosen, SetDoor::Access access, PieceSet& set,
                                std::optional<SetDoor>& door);
  // Whether data piece k of set, as it lies on the disk, hashes to its digest in the
  // list: a piece that does is intact, whatever a recovery piece says of it.
  std::function<bool(std::int64_t)> ListedIntact(const PieceSet& set,
                                                 ChecksumFile::Digests digests) const;
  // The set's checksum list, when it is there and usable and lists exactly `pieces`
  // pieces; else nothing.
  static ChecksumFile::Digests UsableList(const PieceSet& set, std::int64_t pieces);
  // Pieces' and recovery pieces' names for a message.
  static std::string PieceList(const PieceSet& set, const std::vector<std::int64_t>& pieces);
  static std::string RecoveryList(const PieceSet& set, const std::vector<std::int64_t>& files);
  // Tells the user of the recovery pieces that were no evidence: another user's, in a
  // folder that everyone may write.
  void ReportIgnored(const RecoveryPieces& pieces) const;
  void ThrowIfCancelled() const { context_.ThrowIfCancelled(); }
  Notices& notices() const { return context_.notices; }

  const RunContext& context_;
};

}  // namespace tesmarin
