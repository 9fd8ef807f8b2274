#include "engine/operations/SplitOperation.h"

#include <algorithm>
#include <cerrno>

#include "engine/api/OperationCancelled.h"
#include "engine/api/PathRules.h"
#include "engine/api/PieceSize.h"
#include "engine/api/Texts.h"
#include "engine/copy/RangeCopier.h"
#include "engine/operations/WritePlace.h"
#include "engine/recovery/RecoveryPieces.h"
#include "engine/set/ChecksumFile.h"
#include "engine/set/SizeText.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/FileSizeLimit.h"
#include "engine/sys/IoError.h"
#include "engine/sys/OrderedWrites.h"
#include "engine/sys/ReadBack.h"
#include "engine/sys/Replaceable.h"
#include "engine/sys/Syscalls.h"
#include "engine/sys/TaskGroup.h"

namespace tesmarin {

SplitOperation::SplitOperation(const RunContext& context, SplitRequest request)
    : Operation(context), request_(std::move(request)) {}

bool SplitOperation::SizeInvalid(const std::string& sizeText, std::int32_t& kilobytes) {
  if (sizeText.empty()) {
    notices().Message(Tr(texts::kEnterSize));
    return true;
  }
  if (SizeText::TooLarge(sizeText)) {
    notices().Message(Tr(texts::kSizeTooLarge));
    return true;
  }
  kilobytes = SizeText::ToInt32(sizeText);
  if (kilobytes <= 0) {
    notices().Message(Tr(texts::kSizeTooSmall));
    return true;
  }
  return false;
}

Outcome SplitOperation::Run() {
  if (request_.standardInput) return RunFromStream();
  const Outcome refused = Outcome::Of(Outcome::Kind::Refused);
  const std::string& source = request_.source;
  ThrowIfCancelled();
  const std::string folder =
      request_.folder.empty() ? PathRules::Directory(source) : request_.folder;
  if (const auto stopped = CheckRequest(folder)) return *stopped;
  ThrowIfCancelled();

  door_.emplace(folder, set_.Key(), SetDoor::Access::Write);
  if (!Enter(*door_) || SourceIsAPiece()) return refused;
  shared_ = SharedFolder::Of(folder);

  state_.WholeFile.Bind(source);
  state_.WholeFile.OpenExisting();
  length_ = state_.WholeFile.Opened().size;
  // As the source was opened: the copy checks that it is still so when done.
  if (request_.keepAttributes) attributes_ = FileAttributes::Of(state_.WholeFile.Opened());
  // Every piece but the last holds pieceLength_ bytes, and the last one fewer: a source
  // whose length is a multiple of the piece length ends in an empty piece.
  pieces_ = static_cast<std::int64_t>(length_ / pieceLength_) + 1;
  if (RecoveryInvalid() || OthersNameInTheWay() || !PlanPieces(folder)) return refused;
  // With a checksum list every piece is hashed too, read back from the page cache once it
  // is written: the bar counts both. The recovery pieces are coded from the bytes as they
  // are copied, and add nothing to count.
  // A read-back hashes what was written once more from the page cache (the recovery
  // pieces' CRCs are made from the same bytes), and reads it all from the medium after
  // the commit.
  const std::uint64_t recoveryBytes = recovery_ ? recovery_->Bytes() : 0;
  const bool readBack = request_.verifyWritten;
  using Work = ProgressMeter::Work;
  meter_.emplace(notices(),
                 ProgressMeter::Units(Work::Medium, length_) +
                     (request_.checksum ? ProgressMeter::Units(Work::Cached, length_) : 0) +
                     (readBack && !recovery_ ? ProgressMeter::Units(Work::Cached, length_) : 0) +
                     (readBack ? ProgressMeter::Units(Work::Medium, length_ + recoveryBytes) : 0),
                 context_.options.progressInterval);
  policy_ = RunPolicy::For(context_.options, folder);
  // With recovery pieces a read-back checks every file by the CRCs the recovery pieces
  // hold; without, each piece by the blocks the hasher takes of what was written.
  const bool blocks = readBack && !recovery_;
  if (readBack) written_.resize(static_cast<std::size_t>(plan_->SetFiles()));
  if (readBack && request_.checksum) listBlocks_.emplace();
  if (request_.checksum) {
    StartChecksumList();
    hasher_.emplace(
        policy_.Threads(static_cast<std::uint64_t>(pieces_)), *meter_, context_.stop,
        [this](std::int64_t k, const Sha256::Digest& digest) { TakeDigest(k, digest); });
  }
  if (blocks)
    blockHasher_.emplace(policy_.Threads(static_cast<std::uint64_t>(pieces_)), *meter_,
                         context_.stop, PieceHasher::OnDigest(), false,
                         [this](std::int64_t k, WrittenBlocks written) {
                           written_[static_cast<std::size_t>(k)] = std::move(written);
                         });

  if (!CopyPieces()) {
    notices().Message(texts::SourceChanged(PathRules::FileName(source)));
    return refused;
  }
  if (hasher_) {
    hasher_->Finish();
    FinishChecksumList();
  }
  if (blockHasher_) blockHasher_->Finish();
  if (listBlocks_) written_[static_cast<std::size_t>(pieces_)] = listBlocks_->Take();
  if (!readBack) meter_->ReportFinal();
  ThrowIfCancelled();  // a cancel that comes with the full bar still counts
  state_.WholeFile.Close();

  transaction_->Commit();
  transaction_->Finish();
  if (readBack) return ReadBackWritten();
  notices().Message(Tr(texts::kSplitDone));
  return Outcome::Of(Outcome::Kind::Done);
}

std::optional<Outcome> SplitOperation::CheckRequest(const std::string& folder) {
  const Outcome refused = Outcome::Of(Outcome::Kind::Refused);
  const std::string& source = request_.source;
  if (FileNotFound(source)) return refused;
  if (request_.recovery < 0 || request_.recovery > SplitRecovery::kMaxRecovery) {
    notices().Message(texts::RecoveryOutOfRange(SplitRecovery::kMaxRecovery));
    return refused;
  }
  const std::uint64_t listedLength = FileQueries::Length(source);
  if (request_.pieces > 0) {
    pieceLength_ =
        PieceSize::KilobytesFor(listedLength, static_cast<std::uint64_t>(request_.pieces)) * 1024;
  } else {
    std::int32_t kilobytes = 0;
    if (SizeInvalid(request_.sizeText, kilobytes)) return refused;
    pieceLength_ = static_cast<std::uint64_t>(kilobytes) * 1024;
  }
  set_ = PieceSet(PathRules::Within(folder, PathRules::FileName(source)));
  if (const std::string problem = WritePlace::FolderProblem(folder); !problem.empty()) {
    notices().Message(problem);
    return refused;
  }
  // On FAT no piece may reach 4 GB: the last piece is the only shorter one.
  if (const auto limit = FileSizeLimit::Of(folder);
      limit && std::min(pieceLength_, listedLength) > *limit) {
    notices().Message(texts::PieceTooLargeForFat(PathRules::FolderOrDot(folder)));
    return refused;
  }
  // The pieces' filesystem must hold another copy of the source.
  const auto free = FileQueries::FreeSpace(folder);
  if (free && *free < listedLength) {
    notices().Message(Tr(texts::kDiskTooSmall));
    return refused;
  }
  if (listedLength == 0 && !ReallyEmpty(source)) {
    notices().Message(texts::SourceSizeUnknown(PathRules::FileName(source)));
    return refused;
  }
  if (FileQueries::IsReadOnly(source) &&
      !notices().Question(Tr(texts::kReadOnlyQuestion), Notices::Ask::ReadOnlySource))
    return Outcome::Of(Outcome::Kind::Declined);
  return std::nullopt;
}

bool SplitOperation::PlanPieces(const std::string& folder) {
  // The recovery pieces need room too; the pieces' share was checked before the lock.
  if (const auto room = FileQueries::FreeSpace(folder);
      recovery_ && room && *room < length_ + recovery_->Bytes()) {
    notices().Message(Tr(texts::kDiskTooSmall));
    return false;
  }
  // The checksum list names the data pieces only, as it always has: an older version
  // takes any other line for a piece it cannot find. The recovery pieces vouch for
  // themselves (a CRC over each header, record and cell), so listing them adds nothing.
  SplitPlan plan(folder, set_.Key(), pieces_, request_.checksum,
                 recovery_ ? recovery_->Files() : 0);
  if (door_->IgnoresCase()) plan.IgnoreCase();
  // The old set's files beyond the new one go aside at the commit; only this user's
  // regular files may, and anything else stops the split before it writes.
  if (const auto foreign = plan.FirstNotOursToRemove()) {
    notices().Message(texts::NotOursToRemove(*foreign));
    return false;
  }
  createMode_ = FileSlot::CreateMode();
  plan_.emplace(plan);
  transaction_.emplace(std::move(plan));
  return true;
}

Outcome SplitOperation::ReadBackWritten() {
  const auto inMemory = [this] {
    meter_->ReportFinal();
    notices().Message(std::string(Tr(texts::kSplitDone)) + "\n" +
                      texts::ReadBackInMemory(PathRules::FolderOrDot(set_.Folder())));
    return Outcome::Of(Outcome::Kind::Done);
  };
  const auto progress = [this](std::uint64_t bytes) {
    meter_->Add(ProgressMeter::Work::Medium, bytes);
    meter_->ReportIfDue();
  };
  meter_->Doing(ProgressMeter::Work::Medium);
  // The first file that differs is the one the user hears of, and how many do tells
  // whether the recovery pieces may mend them.
  std::optional<std::pair<std::int64_t, std::string>> first;  // by its place in the plan
  std::int64_t differ = 0;
  const auto differs = [&](std::int64_t index, std::uint64_t at) {
    ++differ;
    if (!first || index < first->first)
      first.emplace(index, texts::ReadBackDiffers(PathRules::FileName(plan_->SetPath(index)), at));
  };
  bool repairable = false;
  try {
    // The files the run kept the blocks of: the pieces and the list, in the plan's order.
    for (std::int64_t i = 0; i < plan_->SetFiles(); ++i) {
      const std::optional<WrittenBlocks>& written = written_[static_cast<std::size_t>(i)];
      if (!written) continue;
      const std::string path = plan_->SetPath(i);
      // The list is not on the bar: its length is known only once it is written.
      const ReadBack::Result result = ReadBack::Of(
          path, *written, context_.stop,
          i < pieces_ ? progress : std::function<void(std::uint64_t)>());
      if (result.reach == ReadBack::Reach::Memory) return inMemory();
      if (result.firstBad) differs(i, *result.firstBad);
    }
    // With recovery pieces, their CRCs of every cell, of the pieces and of themselves,
    // made from the bytes as the split coded them, tell what the medium gives back.
    if (recovery_) {
      for (std::int64_t i = 0; i < plan_->SetFiles(); ++i)
        if (ReadBack::Drop(plan_->SetPath(i)) == ReadBack::Reach::Memory) return inMemory();
      repairable = CheckRecoveryReadBack(differs);
    }
  } catch (const OperationCancelled&) {
    // The split is done and stays; only the check was cut short.
    notices().Message(Tr(texts::kReadBackCancelled));
    throw;
  }
  // A file read back only up to where it differs leaves its rest off the bar: it is full.
  meter_->ReportFinal();
  if (first) {
    std::string said = first->second;
    if (differ > 1) said += "\n" + texts::ReadBackAlsoDiffer(differ);
    // On a medium that holds what it is given, a repair may mend them.
    if (repairable) said += "\n" + texts::CanRepair(PathRules::FileName(set_.PieceName(0)));
    notices().Message(said);
    return Outcome::Of(Outcome::Kind::Refused);
  }
  notices().Message(std::string(Tr(texts::kSplitDone)) + "\n" + Tr(texts::kReadBackDone));
  return Outcome::Of(Outcome::Kind::Done);
}

bool SplitOperation::CheckRecoveryReadBack(
    const std::function<void(std::int64_t index, std::uint64_t at)>& differs) {
  auto pieces = RecoveryPieces::Find(set_, context_.stop);
  RecoveryScan::Options options;
  options.threads = policy_.Threads();
  options.parity = true;
  std::optional<RecoveryPieces::Verdict> verdict;
  if (pieces && pieces->Described()) verdict = pieces->Check(options, *meter_, context_.stop);
  if (!verdict || !verdict->Borne() || verdict->finding == RecoveryPieces::Finding::Ambiguous) {
    // Not one of them reads back as this split's.
    for (std::int64_t q = 0; q < recovery_->Files(); ++q) differs(plan_->RecoveryIndex(q), 0);
    return false;
  }
  const RecoveryLayout& layout = pieces->Layout();
  for (const DamageMap::Piece& piece : verdict->damage->pieces)
    differs(piece.number, piece.missing || piece.lost.empty()
                              ? std::min(piece.length, layout.LengthOf(piece.number))
                              : layout.StripeStart(piece.lost.front().first));
  for (const std::int64_t q : verdict->files) differs(plan_->RecoveryIndex(q), 0);
  return verdict->assessment.rebuildable;
}

bool SplitOperation::SourceIsAPiece() {
  const auto source = FileQueries::RealPath(request_.source);
  const auto folder = FileQueries::RealPath(PathRules::FolderOrDot(set_.Folder()));
  if (!source || !folder) return false;
  const std::string checksum = PathRules::FileName(set_.ChecksumName());
  bool clash = false;
  FileQueries::ForEachEntry(*folder, [&](const std::string& name) {
    if ((set_.NumberOf(name) || set_.RecoveryNumberOf(name) || name == checksum) &&
        PathRules::Within(*folder, name) == *source)
      clash = true;
  });
  if (clash) notices().Message(Tr(texts::kSourceIsPiece));
  return clash;
}

bool SplitOperation::RecoveryInvalid() {
  if (request_.recovery == 0) return false;
  recovery_ = SplitRecovery::Plan(set_, length_, pieceLength_, request_.recovery, attributes_);
  if (recovery_) return false;
  notices().Message(texts::RecoveryImpossible(PathRules::FileName(request_.source)));
  return true;
}

bool SplitOperation::OthersNameInTheWay() {
  if (!shared_.IsShared()) return false;
  // Told before the copy, naming the first such name; one made during the copy still
  // fails the run when its piece is created (Replaceable).
  const std::string folder = PathRules::FolderOrDot(set_.Folder());
  const std::string list = PathRules::FileName(set_.ChecksumName());
  std::string found;
  FileQueries::ForEachEntry(folder, [&](const std::string& name) {
    const auto k = set_.NumberOf(name);
    const auto q = set_.RecoveryNumberOf(name);
    if (!found.empty() || !((k && *k < pieces_) || (q && recovery_ && *q < recovery_->Files()) ||
                            (request_.checksum && name == list)))
      return;
    const auto entry = FileQueries::LinkStat(PathRules::Within(folder, name));
    if (entry && !shared_.MayReplace(*entry)) found = name;
  });
  if (found.empty()) return false;
  notices().Message(texts::OthersNameInSharedFolder(found));
  return true;
}

bool SplitOperation::ReallyEmpty(const std::string& source) {
  FileSlot probe;
  probe.Bind(source);
  probe.OpenExisting();
  std::byte first{};
  const bool empty = probe.Read(&first, 1) == 0;
  probe.Close();
  return empty;
}

bool SplitOperation::CopyPieces() {
  try {
    CopyAllPieces();
  } catch (const IoError&) {
    // A source cut short under the copy reads as an early end: say what happened.
    if (!state_.WholeFile.Unchanged()) return false;
    throw;
  }
  // The same length, times and all, on the run's own descriptor: the pieces hold one
  // version of the source, not parts of two.
  return state_.WholeFile.Unchanged();
}

void SplitOperation::CopyAllPieces() {
  if (recovery_) {
    CopyThroughEncoder();
    return;
  }
  const int workers = policy_.Copiers(static_cast<std::uint64_t>(pieces_), state_.WholeFile.Path());
  if (workers == 1) {
    CopyWorker(state_, context_.stop, true);
    return;
  }
  // The workers stop when the user cancels, and when one of them fails: then the first
  // error is the one the user sees. This thread speaks for them: progress goes out from
  // here.
  TaskGroup group(context_.stop);
  for (int w = 0; w < workers; ++w)
    group.Spawn([this](std::stop_token stop) {
      TransferState state;
      CopyWorker(state, std::move(stop), false);
    });
  group.Wait(context_.options.progressInterval, [this] { meter_->ReportIfDue(); });
}

void SplitOperation::CopyThroughEncoder() {
  // Every working file first, empty and closed again: the encoder reads the pieces in the
  // order of its stripes, and a set may have far more pieces than a process may open.
  // The bar shows a piece once the encoder writes to it. On media that need it, each gets
  // its length first, and one thread writes them.
  const bool ordered = policy_.Ordered();
  for (std::int64_t k = 0; k < pieces_; ++k) {
    ThrowIfCancelled();
    FileSlot piece;
    CreatePiece(piece, k);
    if (ordered) {
      const std::uint64_t offset = static_cast<std::uint64_t>(k) * pieceLength_;
      OrderedWrites::Fill(piece.Fd(), std::min(pieceLength_, length_ - offset), piece.Path(),
                          context_.stop);
    }
    piece.Close();
  }
  RecoveryWork work;
  work.threads = policy_.Writers();
  work.stop = context_.stop;
  work.meter = &*meter_;
  work.ordered = ordered;
  // The encoder's threads report nothing: progress goes out from here while they work.
  meter_->While(context_.stop, [&](std::stop_token stop) {
    work.stop = std::move(stop);
    recovery_->Write(state_.WholeFile.Fd(), state_.WholeFile.Path(), *transaction_, *plan_, shared_,
                     createMode_, work);
  });
  // The list tells of the pieces as written: each is read back from the page cache.
  if (hasher_)
    for (std::int64_t k = 0; k < pieces_; ++k) {
      const std::string name = transaction_->TempName(k);
      UniqueFd fd(Syscalls::Open(name.c_str(), OpenMode::Read));
      if (!fd.Valid()) throw IoError(errno, name);
      const std::uint64_t offset = static_cast<std::uint64_t>(k) * pieceLength_;
      hasher_->Add(k, std::move(fd), 0, std::min(pieceLength_, length_ - offset));
    }
}

void SplitOperation::CopyWorker(TransferState& state, std::stop_token stop, bool onRunThread) {
  // Every worker reads the file the run opened, whatever has its name by now.
  if (!state.WholeFile.IsOpen()) state.WholeFile.OpenSame(state_.WholeFile);
  RangeCopier copier(state, context_.options, std::move(stop), *meter_, onRunThread);
  std::int64_t k = -1;
  while (NewPiece(state, k)) {
    const std::uint64_t offset = static_cast<std::uint64_t>(k) * pieceLength_;
    const std::uint64_t count = std::min(pieceLength_, length_ - offset);
    state.WholeFile.Position() = offset;
    copier.Copy(state.WholeFile, state.PieceFile, count);
    // The list tells of the pieces as written: each is read back, from the page cache, by
    // a descriptor of the hasher's own, so the piece can be closed meanwhile.
    if (hasher_) hasher_->Add(k, state.PieceFile.Duplicate(), 0, count);
    // What a read-back compares a piece with: the source's range the kernel just copied,
    // from the page cache. Never the piece's: where the medium keeps no copy of what it
    // was given in memory (FUSE), reading the piece reads the medium, and would vouch for
    // whatever it gives back.
    if (blockHasher_) blockHasher_->Add(k, state.WholeFile.Duplicate(), offset, count);
  }
  copier.CheckCancel();
}

bool SplitOperation::NewPiece(TransferState& state, std::int64_t& k) {
  FinishPiece(state);
  k = nextPiece_.fetch_add(1);
  if (k >= pieces_) return false;
  CreatePiece(state.PieceFile, k);
  meter_->AtPiece(k);
  return true;
}

void SplitOperation::CreatePiece(FileSlot& file, std::int64_t k) {
  const auto old = Replaceable::Check(set_.PieceName(k), shared_);
  transaction_->Started(k);
  file.Bind(transaction_->TempName(k));
  file.Create(old ? &*old : nullptr, createMode_);
}

void SplitOperation::StartChecksumList() {
  const auto old = Replaceable::Check(set_.ChecksumName(), shared_);
  transaction_->Started(pieces_);
  list_.file.Bind(transaction_->TempName(pieces_));
  list_.file.Create(old ? &*old : nullptr, createMode_);
  // The source's attributes, when asked for, on the first line.
  list_.block = attributes_ ? ChecksumFile::AttributesLine(*attributes_) : "";
}

void SplitOperation::TakeDigest(std::int64_t k, const Sha256::Digest& digest) {
  // Called by one hashing thread at a time.
  list_.waiting.emplace(k, digest);
  // One line at a time, gathered into blocks.
  while (!list_.waiting.empty() && list_.waiting.begin()->first == list_.next) {
    list_.block += ChecksumFile::Line(list_.waiting.begin()->second,
                                      PathRules::FileName(set_.PieceName(list_.next)));
    list_.waiting.erase(list_.waiting.begin());
    ++list_.next;
    if (list_.block.size() >= (std::size_t{64} << 10)) {
      WriteListBlock();
    }
  }
}

void SplitOperation::WriteListBlock() {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(list_.block.data()),
                                         list_.block.size());
  list_.file.WriteAll(bytes.data(), bytes.size());
  // What a read-back compares the list with: the bytes as they are written.
  if (listBlocks_) listBlocks_->Add(bytes);
  list_.block.clear();
}

void SplitOperation::FinishChecksumList() {
  // Every piece was hashed: a gap would be a piece the list does not name.
  if (list_.next != pieces_ || !list_.waiting.empty())
    throw IoError(EIO, set_.PieceName(list_.next));
  WriteListBlock();
  list_.file.StartWriteback();
  list_.file.Close();
}

void SplitOperation::FinishPiece(TransferState& state) {
  if (!state.PieceFile.IsOpen()) return;
  // The write-back of a large piece starts now, while the others are copied, so that the
  // one sync before the commit finds little left to write. Small pieces are left to that
  // sync, which writes them together more cheaply than a call for each.
  if (pieceLength_ >= Syscalls::kEarlyWritebackFrom) state.PieceFile.StartWriteback();
  state.PieceFile.Close();
}

}  // namespace tesmarin
