/*
 * Opens a run on a set and weighs its pieces against the checksum list. A chosen path is tested
 * for existence and name, resolved to its set, and the set is taken through its door; each refusal
 * sends its own notice, so callers need only stop. Digests read by UsableList feed the predicate
 * from ListedIntact, which hashes pieces on the disk when it is called.
 */
#include "engine/operations/Operation.h"

#include "engine/api/NameList.h"
#include "engine/api/PathRules.h"
#include "engine/api/PieceNames.h"
#include "engine/api/Texts.h"
#include "engine/copy/PieceHasher.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/RegularFile.h"

namespace tesmarin {

bool Operation::FileNotFound(const std::string& path) {
  if (FileQueries::Exists(path)) return false;
  notices().Message(Tr(texts::kFileNotFound));
  return true;
}

bool Operation::NotAPiece(const std::string& chosen) {
  if (PieceNames::IsOfSet(chosen)) return false;
  notices().Message(texts::NotAPiece(PathRules::FileName(chosen)));
  return true;
}

bool Operation::Enter(SetDoor& door) {
  const SetDoor::Answer answer = door.Open(context_.stop);
  // Remarks go out before the answer is looked at, so a refused run shows them too.
  for (const std::string& remark : door.Remarks()) notices().Message(remark);
  if (answer == SetDoor::Answer::Ready) return true;
  notices().Message(door.Why());
  return false;
}

bool Operation::EnterSetOf(const std::string& chosen, SetDoor::Access access, PieceSet& set,
                           std::optional<SetDoor>& door) {
  // The first failing test ends the line, so a missing file gets one notice even if it is also
  // misnamed.
  if (FileNotFound(chosen) || NotAPiece(chosen)) return false;
  set = PieceSet::OfPiece(chosen);
  door.emplace(set.Folder(), set.Key(), access);
  return Enter(*door);
}

std::function<bool(std::int64_t)> Operation::ListedIntact(const PieceSet& set,
                                                          ChecksumFile::Digests digests) const {
  // The set and digests are held by value but this is a bare pointer, so the function must not
  // outlive the operation.
  return [this, set, digests = std::move(digests)](std::int64_t k) {
    if (k < 0 || static_cast<std::size_t>(k) >= digests.size()) return false;
    const RegularFile::Opened piece = RegularFile::Open(set.PieceName(k), OpenMode::Read);
    if (!piece.fd.Valid()) return false;
    return PieceHasher::HashesTo(piece.fd.Get(), 0, piece.facts.size,
                                 digests[static_cast<std::size_t>(k)], context_.stop);
  };
}

ChecksumFile::Digests Operation::UsableList(const PieceSet& set, std::int64_t pieces) {
  if (!FileQueries::Exists(set.ChecksumName())) return {};
  ChecksumFile::Contents list =
      ChecksumFile::Read(set.ChecksumName(), set.Key(), static_cast<std::uint64_t>(pieces));
  // A list of 4 digests for 5 pieces is dropped whole, so a non-empty result can be indexed by any
  // piece number below pieces.
  if (list.problem || static_cast<std::int64_t>(list.digests.size()) != pieces) return {};
  // Returning a member of a local would copy it without the move.
  return std::move(list.digests);
}

std::string Operation::PieceList(const PieceSet& set, const std::vector<std::int64_t>& pieces) {
  return texts::NameList(set.PieceFileNames(pieces));
}

std::string Operation::RecoveryList(const PieceSet& set, const std::vector<std::int64_t>& files) {
  return texts::NameList(set.RecoveryFileNames(files));
}

void Operation::ReportIgnored(const RecoveryPieces& pieces) const {
  const std::vector<std::int64_t> others = pieces.OthersFiles();
  if (!others.empty())
    notices().Message(texts::RecoveryIgnored(RecoveryList(pieces.Set(), others)));
}

}  // namespace tesmarin
