#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/api/Outcome.h"
#include "engine/api/SplitRequest.h"
#include "engine/commit/RenameTransaction.h"
#include "engine/commit/SetDoor.h"
#include "engine/copy/PieceHasher.h"
#include "engine/copy/ProgressMeter.h"
#include "engine/copy/TransferState.h"
#include "engine/operations/Operation.h"
#include "engine/operations/RunPolicy.h"
#include "engine/recovery/write/SplitRecovery.h"
#include "engine/set/PieceSet.h"
#include "engine/sys/ReadBack.h"
#include "engine/sys/SharedFolder.h"
#include "engine/sys/StandardStream.h"

namespace tesmarin {

// One split: cuts a file into a piece set. The pieces are written under hidden working
// names, several at once where the device gains from it, and take their own names only
// once the whole source has been copied and is on the disk, so a split that fails or is
// cancelled leaves the folder as it found it. The source is only read. The value owns
// everything it works on, and gives it all back when it goes, however the run ended.
class SplitOperation : public Operation {
 public:
  SplitOperation(const RunContext& context, SplitRequest request);

  Outcome Run();

  // Answers true, after telling the user why, when the size text cannot start a split;
  // otherwise stores the piece length in kilobytes. Text that is no 32-bit number throws
  // ConvertError: it goes to the error box.
  bool SizeInvalid(const std::string& sizeText, std::int32_t& kilobytes);

 private:
  // The checks of a request before the set is taken: the source, the size, the place the
  // pieces go and its room, and the question of a read-only source. The outcome when the
  // split ends here, refused or declined; otherwise the piece length and the set are known.
  std::optional<Outcome> CheckRequest(const std::string& folder);
  // The plan of the files the split writes into folder, in a transaction of its own; false
  // after telling the user, when the room or the old set's files stand in the way.
  bool PlanPieces(const std::string& folder);
  // The split of standard input, a stream of unknown length, read once from front to end:
  // every piece is written as the bytes arrive and closed once full, the next one started
  // at once (so a stream of a multiple of the piece length ends in an empty piece, as a
  // file does), and the plan grows with them. Nothing takes a piece's name before the
  // stream has ended.
  Outcome RunFromStream();
  // Reads the stream into pieces; false, after telling the user, when the pieces' medium
  // cannot keep one of them (FAT) or is full.
  bool CopyStream(StandardStream& in);
  // True, after telling the user, when a piece name the split would replace or remove is
  // where the source itself lives (the source is a link to one of its pieces).
  bool SourceIsAPiece();
  // True, after telling the user, when the recovery count is out of range or no recovery
  // layout holds the set; otherwise plans the recovery pieces, if any.
  bool RecoveryInvalid();
  // True, after telling the user, when the folder is shared and a name the split would
  // give a piece or the list is another user's (SharedFolder).
  bool OthersNameInTheWay();
  // Whether a source whose length reads 0 has nothing in it indeed: the files of /proc
  // and /sys say 0 and still have content.
  static bool ReallyEmpty(const std::string& source);
  // Copies every piece; false when the source changed meanwhile (its length or times),
  // which would leave pieces of two versions of it.
  bool CopyPieces();
  void CopyAllPieces();
  // With recovery pieces: creates every piece's working file, then copies the pieces
  // through the encoder, which codes the recovery pieces from the same reads.
  void CopyThroughEncoder();
  // One worker: takes free piece numbers one after another and copies each piece.
  void CopyWorker(TransferState& state, std::stop_token stop, bool onRunThread);
  // Finishes the worker's current piece, if any, and starts the next free one; false when
  // none is left.
  bool NewPiece(TransferState& state, std::int64_t& k);
  void FinishPiece(TransferState& state);
  // Creates piece k's working file in file, as a new file of the transaction that stands
  // in for the old piece of its name, if any (its mode and owner kept).
  void CreatePiece(FileSlot& file, std::int64_t k);
  // Writes the checksum list of the pieces as new file pieces_ of the transaction.
  // The checksum list is written as the hasher hands over the digests: a line for each
  // piece in the order of their numbers, a digest kept only until those before it are
  // in, so that a list of a million pieces costs no more memory than one of ten.
  void StartChecksumList();
  void TakeDigest(std::int64_t k, const Sha256::Digest& digest);
  void FinishChecksumList();

  SplitRequest request_;
  PieceSet set_{""};
  std::uint64_t pieceLength_ = 0;
  std::uint64_t length_ = 0;
  std::int64_t pieces_ = 0;
  std::uint32_t createMode_ = 0;
  SharedFolder shared_;
  // The number of the next piece to create, shared by the workers.
  std::atomic<std::int64_t> nextPiece_{0};
  TransferState state_;
  std::optional<SetDoor> door_;
  std::optional<SplitPlan> plan_;  // the transaction's
  std::optional<RenameTransaction> transaction_;
  std::optional<ProgressMeter> meter_;
  // A stream's hashes are counted apart (its bar shows the bytes as they arrive); before
  // the hasher, whose threads count on it until the hasher goes.
  std::optional<ProgressMeter> hashMeter_;
  // Before the hasher, which hands it digests until it is gone.
  struct ChecksumList {
    FileSlot file;
    std::map<std::int64_t, Sha256::Digest> waiting;  // done before one below them
    std::int64_t next = 0;                           // the next line's piece
    std::string block;                               // lines not yet written
  };
  ChecksumList list_;
  // With verifyWritten: what each file of the plan was written with, by its index there.
  std::vector<std::optional<WrittenBlocks>> written_;
  // The list's lines gathered so far, written out.
  void WriteListBlock();
  // With verifyWritten and a list: the list's bytes as they are written.
  std::optional<WrittenBlocks::Builder> listBlocks_;
  // Reads every file written back from the medium and tells the user how it compared.
  Outcome ReadBackWritten();
  // After the read-back of every file: the recovery pieces, read from the medium, checked
  // against the pieces there, each file that does not match told to differs (its place in
  // the plan, and where). Whether a repair could mend what differs.
  bool CheckRecoveryReadBack(
      const std::function<void(std::int64_t index, std::uint64_t at)>& differs);
  // A stream's digests, until its end tells the set's plan.
  std::vector<Sha256::Digest> streamDigests_;
  std::optional<PieceHasher> hasher_;
  // With verifyWritten and no recovery pieces: the blocks of the bytes written, for the
  // read-back to compare with.
  std::optional<PieceHasher> blockHasher_;
  std::optional<SplitRecovery> recovery_;
  RunPolicy policy_;
  // The source's, recorded in the list and the recovery pieces when asked for.
  std::optional<FileAttributes> attributes_;
};

}  // namespace tesmarin
