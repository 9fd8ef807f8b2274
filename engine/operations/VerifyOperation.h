#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/Outcome.h"
#include "engine/api/VerifyRequest.h"
#include "engine/commit/SetDoor.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/operations/Operation.h"
#include "engine/operations/RunPolicy.h"
#include "engine/recovery/RecoveryPieces.h"
#include "engine/set/PieceSet.h"
#include "engine/set/SetCheck.h"

namespace tesmarin {

// One check of a set, which writes nothing: every piece from 0 on, its length against the
// set's shape, and its bytes against the checksum list when there is one. It tells the
// user the verdict ("分割文件完整！", or what is wrong, naming the piece) and ends Done
// for a whole set, Refused for one that is not. It takes the set as a reader: a set that
// a split left unfinished is reported so ("这组分割文件没有写完，请重新分割！"), never
// finished here. A set with recovery pieces is also checked against them, recovery pieces
// included, which find damage without a list and tell whether a repair can mend it.
class VerifyOperation : public Operation {
 public:
  VerifyOperation(const RunContext& context, VerifyRequest request);

  Outcome Run();

 private:
  // What the one look at the set found, and each piece's length by it.
  struct Look {
    SetCheck::Report report;
    // The pieces the checksum list names (0 without one).
    std::int64_t listed = 0;
    // Piece k's length, or nothing when it is not there.
    std::optional<std::uint64_t> LengthOf(std::int64_t k) const;
  };
  // What the set's recovery pieces say of it, with the lookups each piece's line needs,
  // each a binary search in what the verdict lists once.
  struct RecoveryCheck {
    RecoveryPieces pieces;
    RecoveryPieces::Verdict verdict;  // with damage only when a description is borne out
    bool DataDamaged(std::int64_t k) const;
    bool FileDamaged(std::int64_t q) const;
    const RecoveryScan::Found* Found(std::int64_t q) const;
  };
  // Checks the set against its recovery pieces, counting on meter (there when they hold a
  // description); the list, where usable, says which pieces are intact.
  RecoveryCheck CheckRecovery(RecoveryPieces pieces, ProgressMeter* meter,
                              const SetCheck::Report& report) const;
  // Hashes every listed piece that is there, side by side, counting on meter: whether
  // each matches the list, by number.
  std::vector<bool> HashListed(const Look& look, ProgressMeter& meter) const;
  // Says each data piece's line, 0 to last, by its length, its hash and, where they are
  // borne out, the recovery pieces; answers the name of the first damaged one.
  std::optional<std::string> SayPieces(const Look& look, const std::vector<bool>& matches,
                                       const RecoveryCheck* borne, std::int64_t last);
  // Says each recovery piece's line, numbered on from line: the set's own, then any
  // beyond them. Answers the names of those there that are not the set's own.
  std::vector<std::string> SayRecoveryPieces(const RecoveryCheck& recovery, bool borne,
                                             std::int64_t line);
  // What the user is told when the set's own recovery pieces find it not whole, or two
  // splits fit it alike (and whether a repair can mend it goes to onDamaged), as the
  // verdict and the lines after it; nothing when they find it whole.
  std::optional<std::pair<std::string, std::string>> RecoveryVerdict(
      const RecoveryCheck& recovery, const SetCheck::Report& report,
      const std::string& strangersLine);
  // Lets every file of the set go from memory, so that the check reads it from its
  // medium: false when the system keeps some of them there all the same.
  bool DropFromMemory();
  // The verdict once every piece has had its line: the first problem the set's look
  // found, else the first damaged piece, else whole; with the recovery pieces of another
  // split after it, and with fromMedium how far the reading reached.
  Outcome Conclude(const SetCheck::Report& report, const std::optional<std::string>& damaged,
                   const std::string& strangersLine, bool borne, bool inMemory);
  // Ends the check: the verdict to onVerdict, and with more after it to the user.
  void Say(const std::string& verdict, const std::string& more = {});
  static VerifyRequest::Status StatusOf(RecoveryScan::Standing standing);

  VerifyRequest request_;
  PieceSet set_{""};
  std::optional<SetDoor> door_;
  RunPolicy policy_;
};

}  // namespace tesmarin
