#include "JoinOperation.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "FileQueries.h"
#include "IoError.h"
#include "PathRules.h"
#include "RangeCopier.h"
#include "RenameTransaction.h"
#include "TempNames.h"
#include "Texts.h"

namespace tesmarin {

namespace {

// Writing "through" a link to an existing file writes that file, as creating over the
// link would; the link itself stays.
std::string ResolveLink(const std::string& path) {
  const auto st = FileQueries::LinkStat(path);
  if (!st || !S_ISLNK(st->st_mode) || !FileQueries::Stat(path)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

}  // namespace

bool JoinOperation::OutputIsAPiece(const std::string& piece, const std::string& output,
                                   std::int64_t count) {
  const auto out = FileQueries::Stat(output);
  if (!out) return false;
  bool clash = false;
  if (const auto chosen = FileQueries::Stat(piece)) clash = FileQueries::SameFile(*out, *chosen);
  for (std::int64_t k = 0; k < count && !clash; ++k) {
    const auto st = FileQueries::Stat(set_.PieceName(k));
    clash = st && FileQueries::SameFile(*out, *st);
  }
  if (clash) notices_.Message(texts::kNameOutput);
  return clash;
}

void JoinOperation::Run(const std::string& piece, const std::string& output) {
  if (FileNotFound(piece)) return;
  if (output.empty()) {
    notices_.Message(texts::kNameOutput);
    return;
  }
  // The set is read from piece 0, whichever piece was chosen, and must be whole: a set
  // that lacks piece 0, or has a gap, would join into a file that is not the source.
  set_ = PieceSet::OfPiece(piece);
  const std::int64_t count = set_.RunFrom(0);
  if (count == 0 || set_.HighestPresent() >= count) {
    notices_.Message(texts::kFileNotFound);
    return;
  }
  if (OutputIsAPiece(piece, output, count)) return;

  const std::string target = ResolveLink(output);
  if (PathRules::Native().FileName(target).size() > NAME_MAX || target.size() >= PATH_MAX)
    throw IoError(ENAMETOOLONG, target);
  // Refuse what creating over the old file would have refused.
  const auto old = FileQueries::Stat(target);
  if (old && S_ISDIR(old->st_mode)) throw IoError(EISDIR, target);
  // A device, a FIFO or a socket is no file to replace: the rename at the end would put a
  // plain file in place of the node itself (as root, /dev/null would be gone).
  if (old && !S_ISREG(old->st_mode)) throw IoError(EACCES, target);
  if (old && (old->st_mode & 0222) == 0) throw IoError(EACCES, target);

  std::uint64_t total = 0;
  for (std::int64_t k = 0; k < count; ++k) total += FileQueries::Length(set_.PieceName(k));

  const std::string targetName = PathRules::Native().FileName(target);
  TempNames::SweepLeftovers(
      PathRules::Native().Directory(target), [&](const std::string& name, bool shortened) {
        return name == targetName || (shortened && targetName.compare(0, name.size(), name) == 0);
      });

  FileSlot& whole = state_.WholeFile;
  FileSlot& current = state_.PieceFile;
  RenameTransaction transaction([&target](std::int64_t) { return target; });
  try {
    whole.Bind(transaction.TempName(0));
    current.Bind(piece);
    state_.PieceNo = 0;
    whole.Create();
    transaction.AddNew();
    current.OpenExisting();

    RangeCopier copier(state_, options_, notices_, cancel_, total);
    while (OpenNextPiece()) {
      const std::uint64_t length = current.Length();
      copier.Copy(current, whole, length);
      if (current.Length() != length) current.Fail(EIO);  // the piece grew while we read it
    }
    // The set changed while we read it: a piece vanished, or one appeared after the end.
    if (state_.PieceNo < count) throw IoError(ENOENT, set_.PieceName(state_.PieceNo));
    if (state_.PieceNo > count) throw IoError(EIO, set_.PieceName(count));
    copier.Finish();
    copier.CheckCancel();
    if (old) whole.Sync();  // it replaces a file: make it durable before the old one goes
    whole.Close();
    transaction.Commit();
  } catch (...) {
    state_.CloseAllQuietly();
    transaction.Abandon();
    throw;
  }
  transaction.Finish();
  notices_.Message(texts::kJoinDone);
}

bool JoinOperation::OpenNextPiece() {
  FileSlot& current = state_.PieceFile;
  current.Close();
  const std::string name = set_.PieceName(state_.PieceNo);
  if (!FileQueries::Exists(name)) return false;
  current.Bind(name);
  current.OpenExisting();
  ++state_.PieceNo;
  return true;
}

}  // namespace tesmarin
