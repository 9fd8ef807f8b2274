#include "engine/recovery/RecoveryGlance.h"

#include <sys/stat.h>

#include <map>
#include <vector>

#include "engine/api/OperationCancelled.h"
#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

namespace {

// A cancel is noticed between this many looks at pieces.
constexpr std::int64_t kLooksBetweenStops = 1024;

}  // namespace

std::optional<RecoveryGlance::Result> RecoveryGlance::Of(const PieceSet& set,
                                                         std::stop_token stop) {
  const auto scan = RecoveryScan::Find(set, stop);
  if (!scan || !scan->Described()) return std::nullopt;
  return Of(*scan, set, stop);
}

RecoveryGlance::Result RecoveryGlance::Of(const RecoveryScan& scan, const PieceSet& set,
                                          const std::stop_token& stop) {
  const RecoveryLayout& layout = scan.Layout();
  Result result;
  result.recoveryFiles = static_cast<std::int64_t>(scan.Files().size());
  result.dataPieces = layout.DataPieces();
  result.sourceLength = layout.Params().sourceLength;

  // One pass over the folder: which data pieces of the set are there at their own length,
  // a bit each, and the lengths of the others. The description is a plausible one, so
  // its number of pieces is bounded by the files there, and so are the others.
  const auto pieces = static_cast<std::size_t>(layout.DataPieces());
  std::vector<bool> there(pieces, false);
  std::map<std::int64_t, std::uint64_t> misfits;
  std::int64_t looks = 0;
  set.ForEachPresent([&](std::int64_t k) {
    if (++looks % kLooksBetweenStops == 0) OperationCancelled::ThrowIfRequested(stop);
    if (k >= layout.DataPieces()) return;
    const auto st = FileQueries::Stat(set.PieceName(k));
    if (!st || !S_ISREG(st->st_mode)) return;
    const auto length = static_cast<std::uint64_t>(st->st_size);
    if (length == layout.LengthOf(k)) {
      there[static_cast<std::size_t>(k)] = true;
    } else {
      misfits[k] = length;
    }
  });

  DamageMap damage(layout);
  const std::uint64_t width = layout.CellWidth();
  // Beyond what every parity cell could rebuild, the missing pieces are only counted.
  const std::uint64_t parityCells = layout.Cells();
  for (std::int64_t k = 0; k < layout.DataPieces(); ++k) {
    if (k % kLooksBetweenStops == 0) OperationCancelled::ThrowIfRequested(stop);
    if (there[static_cast<std::size_t>(k)]) continue;
    const auto found = misfits.find(k);
    const std::uint64_t own = layout.LengthOf(k);
    DamageMap::Piece piece;
    piece.number = k;
    piece.missing = found == misfits.end();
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
    file.state = found.ofSet ? DamageMap::FileState::Usable : DamageMap::FileState::Unusable;
    file.expected = layout.FileLength(found.number, scan.Description().Length());
    if (found.ofSet && file.length < file.expected)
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
