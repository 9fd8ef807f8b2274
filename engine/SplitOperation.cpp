#include "SplitOperation.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "FileQueries.h"
#include "IoError.h"
#include "PathRules.h"
#include "RangeCopier.h"
#include "SizeText.h"
#include "TempNames.h"
#include "Texts.h"

namespace tesmarin {

bool SplitOperation::SizeInvalid(const std::string& sizeText, std::int32_t& kilobytes) {
  if (sizeText.empty()) {
    notices_.Message(texts::kEnterSize);
    return true;
  }
  kilobytes = SizeText::ToInt32(sizeText);
  if (kilobytes <= 0) {
    notices_.Message(texts::kSizeTooSmall);
    return true;
  }
  return false;
}

void SplitOperation::Run(const std::string& source, const std::string& sizeText) {
  if (FileNotFound(source)) return;
  std::int32_t kilobytes = 0;
  if (SizeInvalid(sizeText, kilobytes)) return;

  // The pieces go beside the source, so its filesystem must hold another copy of it.
  set_ = PieceSet(source);
  const std::uint64_t length = FileQueries::Length(source);
  const auto free = FileQueries::FreeSpace(set_.Folder());
  if (free && *free < length) {
    notices_.Message(texts::kDiskTooSmall);
    return;
  }
  if (FileQueries::IsReadOnly(source) && !notices_.Question(texts::kReadOnlyQuestion)) return;

  TempNames::SweepLeftovers(set_.Folder(), [this](const std::string& name, bool shortened) {
    return set_.NamesPiece(name, shortened);
  });

  RenameTransaction transaction([this](std::int64_t k) { return set_.PieceName(k); });
  transaction_ = &transaction;
  try {
    CopyPieces(static_cast<std::uint64_t>(kilobytes) * 1024);
    // Pieces of an earlier split that would continue this run are removed, so that a
    // join reads exactly this split.
    transaction.RemoveAfterNew(set_.RunFrom(state_.PieceNo));
    transaction.Commit();
  } catch (...) {
    state_.CloseAllQuietly();
    transaction.Abandon();
    transaction_ = nullptr;
    throw;
  }
  transaction.Finish();
  transaction_ = nullptr;
  notices_.Message(texts::kSplitDone);
}

void SplitOperation::CopyPieces(std::uint64_t pieceLength) {
  FileSlot& whole = state_.WholeFile;
  FileSlot& piece = state_.PieceFile;
  whole.Bind(set_.Source());
  state_.PieceNo = 1;
  whole.OpenExisting();
  const std::uint64_t length = whole.Length();
  StartPiece(0);

  RangeCopier copier(state_, options_, notices_, cancel_, length);
  for (;;) {
    const std::uint64_t left = length - static_cast<std::uint64_t>(whole.Position());
    const std::uint64_t room = pieceLength - static_cast<std::uint64_t>(piece.Position());
    copier.Copy(whole, piece, std::min(left, room));
    // A full piece is followed by a new one even when no byte is left for it: a source
    // whose length is a multiple of the piece length ends in an empty piece.
    if (static_cast<std::uint64_t>(piece.Position()) != pieceLength) break;
    NewPiece();
  }
  if (whole.Length() != length) whole.Fail(EIO);  // the source grew while we read it
  copier.Finish();
  copier.CheckCancel();  // a cancel that comes with the full bar still counts
  FinishPiece();
  whole.Close();
}

void SplitOperation::NewPiece() {
  FinishPiece();
  StartPiece(state_.PieceNo);
  ++state_.PieceNo;
}

void SplitOperation::StartPiece(std::int64_t k) {
  const std::string finalName = set_.PieceName(k);
  if (PathRules::Native().FileName(finalName).size() > NAME_MAX || finalName.size() >= PATH_MAX)
    throw IoError(ENAMETOOLONG, finalName);
  // Refuse what creating over the old file would have refused.
  if (const auto st = FileQueries::Stat(finalName)) {
    if (S_ISDIR(st->st_mode)) throw IoError(EISDIR, finalName);
    if ((st->st_mode & 0222) == 0) throw IoError(EACCES, finalName);
  }
  replacing_ = FileQueries::LinkStat(finalName).has_value();

  state_.PieceFile.Bind(transaction_->TempName(k));
  state_.PieceFile.Create();
  transaction_->AddNew();
}

void SplitOperation::FinishPiece() {
  if (replacing_) state_.PieceFile.Sync();
  state_.PieceFile.Close();
}

}  // namespace tesmarin
