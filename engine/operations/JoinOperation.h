#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/api/JoinRequest.h"
#include "engine/api/Outcome.h"
#include "engine/commit/RenameTransaction.h"
#include "engine/commit/SetDoor.h"
#include "engine/copy/PieceHasher.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/copy/RangeCopier.h"
#include "engine/copy/TransferState.h"
#include "engine/operations/Operation.h"
#include "engine/operations/RunPolicy.h"
#include "engine/recovery/RecoveryPieces.h"
#include "engine/set/ChecksumFile.h"
#include "engine/set/PieceSet.h"
#include "engine/set/SetCheck.h"
#include "engine/sys/ReadBack.h"
#include "engine/sys/StandardStream.h"

namespace tesmarin {

// One join: writes the pieces of a set, in the order of their numbers, into one output
// file. The output is written under a hidden working name beside it and takes its name
// only after the last piece, once it is on the disk, so a join that fails or is cancelled
// changes nothing. A set with recovery pieces is checked against them before anything is
// written, and what is lost or damaged is rebuilt into the output; the pieces stay as
// they are.
class JoinOperation : public Operation {
 public:
  JoinOperation(const RunContext& context, JoinRequest request);

  Outcome Run();

  // Closes the current piece and opens the next piece of the set if it exists; answers
  // whether it opened one.
  bool OpenNextPiece();

 private:
  // Where the output is written: the output named, through the links the kernel would
  // follow for us; nothing after telling the user why it cannot be written there.
  std::optional<std::string> Target();
  // Checks the set before anything is written: against its recovery pieces (LookForDamage)
  // and, unless they rebuild it, by its shape and list into report. The outcome when the
  // join ends here: refused, or declined at the question of a last piece.
  std::optional<Outcome> CheckSet(std::optional<SetCheck::Report>& report);
  // False, after telling the user, when the output may not take target's name: it is a
  // file of the set, another user's in a shared folder, too large for FAT, or its key is
  // another run's. Otherwise old holds the old file's facts, when there is one.
  bool OutputMayBeWritten(const std::string& target, std::int64_t count, std::uint64_t total,
                          bool sharedKey, std::optional<FileFacts>& old);
  // The output's working file, as a new file of the join's transaction.
  void CreateOutput(const std::string& target, const std::optional<FileFacts>& old,
                    std::uint64_t total);
  // Writes the output: copied, rebuilt where it must be, checked as written, hashed for a
  // list. False after telling the user what stopped it.
  bool WriteOutput(const std::optional<SetCheck::Report>& report, std::int64_t count,
                   std::uint64_t total, bool verify);
  // Gives the output the source's time and mode where asked and the set records them,
  // puts it on the disk and closes it.
  void CloseOutput(const std::optional<SetCheck::Report>& report);
  // The join to standard output. The set's shape, its list and, with recovery pieces,
  // every byte against them are checked before the first byte goes out; a set that needs
  // a rebuild is refused (nothing sent can be rebuilt in place). With a list, each piece
  // is hashed as it is sent.
  Outcome RunToStream();
  // Sends every piece in turn; false after telling the user, when a piece changed or its
  // bytes do not match the list. checked: the recovery check, whose stamps the pieces
  // must still carry.
  bool SendPieces(StandardStream& out, const SetCheck::Report& report, const DamageMap* checked);
  // True, after telling the user, when standard output is a file of the set.
  bool StreamIsAPiece(const StandardStream& out, std::int64_t count);
  // Copies the current piece, which was length bytes long when opened, to the end of the
  // output. False when the piece changed meanwhile (its length or times): the output
  // would then hold bytes of two versions of it, or bytes no checksum was made of.
  bool CopyPiece(RangeCopier& copier, std::uint64_t length);
  // Checks a set that has recovery pieces against them; when data is lost, prepares the
  // rebuild (rebuild_), or answers the refusal when it cannot be rebuilt.
  std::optional<std::string> LookForDamage();
  // The plain join: every piece in turn to the end of the output. False after telling the
  // user, when a piece changed under the copy.
  bool CopyPieces(RangeCopier& copier, const SetCheck::Report& report);
  // The join that rebuilds: lost cells from the recovery pieces, the rest from the pieces.
  bool WriteRebuilt(RangeCopier& copier);
  // After a plain copy of a set with recovery pieces: checks the output as written against
  // them, from its page cache, and rebuilds any damaged cell in it. Answers the refusal
  // when the damage is beyond them.
  std::optional<std::string> CheckWritten(std::uint64_t total, const SetCheck::Report& report);
  // Compares a digest the hasher made with the list's.
  void TakeDigest(std::int64_t k, const Sha256::Digest& digest);
  // With verifyWritten: the output's bytes, piece after piece, as they are copied.
  std::optional<WrittenBlocks::Builder> outputBlocks_;
  // What the medium must give back, once the output is written.
  std::optional<WrittenBlocks> written_;
  // Reads the output back from its medium and tells the user done, and how it compared.
  Outcome ReadBackOutput(const std::string& target, const WrittenBlocks& written,
                         const std::string& done);
  // The source's attributes as the set recorded them, if it did.
  std::optional<FileAttributes> Recorded(const std::optional<SetCheck::Report>& report) const;
  // Whether target lies in the set's folder and goes by the set's key (see WorkingNames).
  bool SharesTheSetsKey(const std::string& target) const;
  // True, after telling the user, when target is the chosen file or one of the pieces, or
  // is named as a file of the set (sharedKey: it lies beside them, by the set's key).
  bool OutputIsAPiece(const std::string& target, std::int64_t count, bool sharedKey);

  JoinRequest request_;
  PieceSet set_{""};
  // The number of the next piece to open.
  std::int64_t nextPiece_ = 0;
  TransferState state_;
  std::optional<SetDoor> setDoor_;
  std::optional<SetDoor> outputDoor_;
  std::optional<RenameTransaction> transaction_;
  std::optional<ProgressMeter> meter_;
  // The checksum list's digests, compared with what the hasher makes of the output, and
  // the lowest piece whose digest differed (-1: none). Before the hasher, which
  // hands it digests until it is gone.
  ChecksumFile::Digests listed_;
  std::int64_t differs_ = -1;
  std::optional<PieceHasher> hasher_;
  // What a join that rebuilds works from: the recovery pieces, what their check found
  // (the data pieces it rebuilds among it), and the checksum list's digests, when usable.
  struct Rebuild {
    RecoveryPieces pieces;
    RecoveryPieces::Verdict verdict;
    ChecksumFile::Digests digests;
  };
  std::optional<Rebuild> rebuild_;
  // The recovery pieces of a whole-looking set, as found before the copy: they check its
  // output after it.
  std::optional<RecoveryPieces> checkWritten_;
  // The data pieces the join rebuilt, for its message.
  std::vector<std::int64_t> rebuilt_;
  // Its threads, and whether the output's medium needs OrderedWrites.
  RunPolicy policy_;
};

}  // namespace tesmarin
