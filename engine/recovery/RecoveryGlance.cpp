#include "engine/recovery/RecoveryGlance.h"

#include <map>

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

std::optional<RecoveryGlance::Result> RecoveryGlance::Of(const PieceSet& set,
                                                         std::stop_token stop) {
  const auto scan = RecoveryScan::Find(set, stop);
  if (!scan || !scan->Described()) return std::nullopt;
  return Of(*scan, set);
}

RecoveryGlance::Result RecoveryGlance::Of(const RecoveryScan& scan, const PieceSet& set) {
  const RecoveryLayout& layout = scan.Layout();
  Result result;
  result.recoveryFiles = static_cast<std::int64_t>(scan.Files().size());
  result.dataPieces = layout.DataPieces();
  result.sourceLength = layout.Params().sourceLength;

  // The lengths of the data pieces there that belong to the set; one pass over the folder.
  std::map<std::int64_t, std::uint64_t> lengths;
  FileQueries::ForEachEntry(PathRules::FolderOrDot(set.Folder()), [&](const std::string& name) {
    const auto k = set.NumberOf(name);
    if (!k || *k >= layout.DataPieces()) return;
    const auto st = FileQueries::Stat(PathRules::Within(set.Folder(), name));
    if (st && S_ISREG(st->st_mode)) lengths[*k] = static_cast<std::uint64_t>(st->st_size);
  });

  DamageMap damage(layout);
  const std::uint64_t width = layout.CellWidth();
  // A header may claim a set far larger than the folder holds: beyond what every parity
  // cell could rebuild, the missing pieces are only counted.
  const std::uint64_t parityCells = layout.Cells();
  for (std::int64_t k = 0; k < layout.DataPieces(); ++k) {
    const auto found = lengths.find(k);
    const std::uint64_t own = layout.LengthOf(k);
    if (found != lengths.end() && found->second == own) continue;
    DamageMap::Piece piece;
    piece.number = k;
    piece.missing = found == lengths.end();
    piece.length = piece.missing ? 0 : found->second;
    // The stripes not wholly there: all of a missing piece, those from a short one's end.
    const std::uint64_t kept = piece.missing ? 0 : std::min(piece.length, own) / width;
    if (kept < layout.CellsOf(k) && piece.length < own)
      piece.lost.push_back({kept, layout.CellsOf(k)});
    if (piece.missing) ++damage.missing;
    if (damage.pieces.size() > parityCells + DamageMap::kMaxListed) {
      damage.missingListed = false;
      continue;
    }
    result.pieces.push_back(k);
    damage.pieces.push_back(std::move(piece));
  }
  for (const RecoveryScan::Found& found : scan.Files()) {
    if (found.number >= layout.Files()) continue;
    DamageMap::File file;
    file.number = found.number;
    file.length = found.length;
    const bool usable = found.problem == RecoveryHeader::Problem::None && found.ofSet;
    file.state = usable ? DamageMap::FileState::Usable : DamageMap::FileState::Unusable;
    file.expected = layout.FileLength(found.number, scan.Description().Length());
    if (usable && file.length < file.expected)
      file.lost.push_back({layout.FirstCell(found.number),
                           layout.FirstCell(found.number) + layout.CellCount(found.number)});
    damage.files.push_back(std::move(file));
  }
  for (const std::int64_t q : damage.FilesToRewrite()) result.files.push_back(q);
  result.verdict = damage.Assess();
  result.unread = damage.Unread(false);
  result.unreadWithParity = damage.Unread(true);
  return result;
}

}  // namespace tesmarin
