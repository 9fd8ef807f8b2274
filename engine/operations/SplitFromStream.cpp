// The split of standard input (SplitOperation::RunFromStream).
#include <cerrno>
#include <stdexcept>

#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"
#include "engine/operations/SplitOperation.h"
#include "engine/operations/WritePlace.h"
#include "engine/sys/FileSizeLimit.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

Outcome SplitOperation::RunFromStream() {
  const Outcome refused = Outcome::Of(Outcome::Kind::Refused);
  // A stream tells its length only at its end: what needs it first cannot be had.
  if (request_.pieces > 0 || request_.recovery > 0)
    throw std::invalid_argument("a split of standard input takes a piece size alone");
  ThrowIfCancelled();
  std::int32_t kilobytes = 0;
  if (SizeInvalid(request_.sizeText, kilobytes)) return refused;
  pieceLength_ = static_cast<std::uint64_t>(kilobytes) * 1024;
  const std::string& folder = request_.folder;
  set_ = PieceSet(PathRules::Within(folder, request_.source));
  if (const std::string problem = WritePlace::FolderProblem(folder); !problem.empty()) {
    notices().Message(problem);
    return refused;
  }

  door_.emplace(folder, set_.Key(), SetDoor::Access::Write);
  if (!Enter(*door_)) return refused;
  shared_ = SharedFolder::Of(folder);
  createMode_ = FileSlot::CreateMode();
  transaction_.emplace(SplitPlan(folder, set_.Key(), 1, false));
  // The bar counts the bytes as they arrive; their hashes, on threads of their own, are
  // counted apart and shown nowhere.
  meter_.emplace(notices(), TransferProgress::kUnknown, context_.options.progressInterval);
  if (request_.checksum) {
    hashMeter_.emplace(notices(), TransferProgress::kUnknown, context_.options.progressInterval);
    // The list's line of a piece can be written only once the stream has ended and the
    // set's plan is known: until then each digest waits here (32 bytes a piece).
    hasher_.emplace(RunPolicy::For(context_.options, folder).Threads(), *hashMeter_, context_.stop,
                    [this](std::int64_t k, const Sha256::Digest& digest) {
                      if (static_cast<std::size_t>(k) >= streamDigests_.size())
                        streamDigests_.resize(static_cast<std::size_t>(k) + 1);
                      streamDigests_[static_cast<std::size_t>(k)] = digest;
                    });
  }

  StandardStream in(StandardStream::kInput, Tr(texts::kStandardInput), context_.stop);
  if (!CopyStream(in)) return refused;
  length_ = meter_->Done();

  SplitPlan plan(folder, set_.Key(), pieces_, request_.checksum);
  if (door_->IgnoresCase()) plan.IgnoreCase();
  // The old set's files beyond the new one go aside at the commit; only this user's
  // regular files may, which only the stream's end can tell.
  if (const auto foreign = plan.FirstNotOursToRemove()) {
    notices().Message(texts::NotOursToRemove(*foreign));
    return refused;
  }
  transaction_->Replan(plan);
  if (hasher_) {
    hasher_->Finish();
    StartChecksumList();
    for (std::int64_t k = 0; k < pieces_ && k < static_cast<std::int64_t>(streamDigests_.size());
         ++k)
      TakeDigest(k, streamDigests_[static_cast<std::size_t>(k)]);
    FinishChecksumList();
  }
  meter_->Learn(length_);
  meter_->ReportFinal();
  ThrowIfCancelled();  // a cancel that comes with the full bar still counts

  transaction_->Commit();
  transaction_->Finish();
  notices().Message(Tr(texts::kSplitDone));
  return Outcome::Of(Outcome::Kind::Done);
}

bool SplitOperation::CopyStream(StandardStream& in) {
  const std::string folder = PathRules::FolderOrDot(set_.Folder());
  const std::optional<std::uint64_t> limit = FileSizeLimit::Of(set_.Folder());
  const std::size_t block = context_.options.blockSize;
  std::byte* buf = state_.TransferBuf(block);
  FileSlot& piece = state_.PieceFile;
  std::uint64_t filled = 0;  // bytes in the current piece
  const auto start = [&](std::int64_t k) {
    transaction_->Replan(SplitPlan(set_.Folder(), set_.Key(), k + 1, false));
    CreatePiece(piece, k);
    meter_->AtPiece(k);
    pieces_ = k + 1;
    filled = 0;
  };
  const auto finish = [&](std::int64_t k) {
    if (hasher_) hasher_->Add(k, piece.Duplicate(), 0, filled);
    FinishPiece(state_);
  };
  try {
    start(0);
    for (;;) {
      // Never more than a piece takes; on FAT, one byte past what a file may hold tells
      // a piece that cannot be kept before anything is written past it.
      std::uint64_t want = std::min<std::uint64_t>(block, pieceLength_ - filled);
      if (limit) want = std::min(want, *limit + 1 - std::min(*limit, filled));
      const std::size_t got = in.ReadFull(buf, static_cast<std::size_t>(want));
      if (limit && filled + got > *limit) {
        notices().Message(texts::PieceTooLargeForFat(folder));
        return false;
      }
      piece.WriteAll(buf, got);
      filled += got;
      meter_->Add(got);
      meter_->ReportIfDue();
      if (filled == pieceLength_) {
        finish(pieces_ - 1);
        start(pieces_);
      } else if (got < want) {
        break;  // the stream has ended
      }
    }
    finish(pieces_ - 1);
  } catch (const IoError& e) {
    // The pieces' filesystem is full: the stream is longer than the room there.
    if (!e.Full()) throw;
    notices().Message(Tr(texts::kDiskTooSmall));
    return false;
  }
  return true;
}

}  // namespace tesmarin
