#pragma once

#include <cstdint>
#include <vector>

#include "engine/recovery/format/RecoveryLayout.h"
#include "engine/sys/FileFacts.h"

namespace tesmarin {

// What a check of a set with recovery pieces found (RecoveryScan::Check): which data
// pieces and recovery files are missing or not as the layout says, which of their cells
// are lost, and from that whether the set can be rebuilt. Only what is wrong is listed,
// so a whole set of any size costs nothing here; what is listed is bounded by the files
// present and by what the recovery files could rebuild, never by a count read from a disk.
class DamageMap {
 public:
  // [first, end): stripes of a data piece, or parity cell numbers.
  struct Run {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    bool operator==(const Run&) const = default;
  };

  // A data piece that is not whole: missing (or unreadable), or present with another
  // length than its own, or with cells that do not match their CRC. lost holds the
  // stripes whose cells must be rebuilt: every stripe with bytes for a missing piece
  // (none for a missing empty piece), those past the end of a short one, the damaged
  // ones. A piece that is only too long has none: its own bytes are all there.
  struct Piece {
    std::int64_t number = 0;
    bool missing = false;
    std::uint64_t length = 0;  // on the disk, when it is there
    int error = 0;             // the errno that made it unreadable, if one did
    // Some cell of it was read whole and does not match its CRC: the records say its
    // bytes are not these (rather than that they are not there).
    bool contradicted = false;
    std::vector<Run> lost;
    bool operator==(const Piece&) const = default;
  };

  // A recovery file of the set found beside it, or missing. Usable files may still have
  // lost cells (damaged, or past the end of a short file); the cells of unusable and
  // missing ones are all lost.
  enum class FileState {
    Usable,
    Missing,
    Unusable,  // not this set's, from a newer format, or with a damaged header
  };
  struct File {
    std::int64_t number = 0;
    FileState state = FileState::Usable;
    std::uint64_t length = 0;
    std::uint64_t expected = 0;  // the length it must have, for a usable file
    std::vector<Run> lost;       // parity cell numbers, for a usable file
    bool operator==(const File&) const = default;
  };

  explicit DamageMap(const RecoveryLayout& layout) : layout_(layout) {}
  const RecoveryLayout& Layout() const { return layout_; }

  // Every data piece that is not whole, ascending. Missing pieces are listed only when
  // missingListed: when kMaxListed more are missing than the recovery files could ever
  // rebuild (a header that claims a set far larger than the folder holds), they are only
  // counted.
  std::vector<Piece> pieces;
  // Each data piece's FileFacts::Stamp as the check read it (0 for one not there; empty
  // when the check read a joined output): a run that copies from the pieces afterwards
  // opens each again and must find it unchanged, or the bytes it copies are not the
  // bytes that were checked.
  std::vector<std::uint64_t> stamps;
  // Whether data piece `piece`, with these facts now, is still as the check read it.
  [[nodiscard]] bool AsChecked(std::int64_t piece, const FileFacts& now) const;
  std::int64_t missing = 0;
  bool missingListed = true;
  // Every recovery file found with a number of this set, ascending: any number below
  // Files() that is not here is missing.
  std::vector<File> files;
  // Data cells that no record could vouch for: every record of their stripe was lost.
  // Only a damage beyond what the set may lose leaves any.
  std::uint64_t unverified = 0;
  // Data cells read and found right: what tells a description the data bears out from
  // another split's of the name (RecoveryScan::Choose).
  std::uint64_t matched = 0;
  // The bytes of those cells: what a choice between two descriptions of different cell
  // widths weighs.
  std::uint64_t matchedBytes = 0;
  // The bytes of the data cells listed lost.
  std::uint64_t LostBytes() const;
  // Data pieces numbered n or more, and recovery files numbered R or more: not part of
  // the set (left by an older split). At most kMaxListed of each are listed.
  std::vector<std::int64_t> strayPieces;
  std::vector<std::int64_t> strayFiles;
  static constexpr std::size_t kMaxListed = 1000;

  // The state of recovery file `file`.
  FileState StateOf(std::int64_t file) const;
  // Whether parity cell `cell` may be used: its file usable, the cell not known lost.
  bool ParityAvailable(std::uint64_t cell) const;
  // The recovery files that a repair rewrites: missing, unusable, of another length than
  // their own, or with lost cells. Only for a set whose data can be rebuilt (their number
  // is then bounded by that of the data pieces).
  [[nodiscard]] std::vector<std::int64_t> FilesToRewrite() const;

  struct Verdict {
    // Nothing lost, nothing of another length, every recovery file there and usable.
    bool whole = true;
    // Every lost data cell can be rebuilt, so the data can be made whole.
    bool rebuildable = true;
    // When not rebuildable: the data pieces with cells that cannot be rebuilt, ascending,
    // at most kMaxListed of them, and how many there are.
    std::vector<std::int64_t> beyondRepair;
    std::int64_t beyondRepairCount = 0;
  };
  [[nodiscard]] Verdict Assess() const;

  // A stripe of a group with lost data cells, and their positions, ascending.
  struct Unit {
    std::uint64_t stripe = 0;
    std::uint64_t group = 0;
    std::vector<unsigned> lost;
  };
  // Every such stripe, ordered by stripe then group: the rebuilder's work. Only for a set
  // that Assess found rebuildable.
  [[nodiscard]] std::vector<Unit> Units() const;

  // The byte ranges of data piece `piece` that are right on the disk, ascending: all of
  // its own length but the lost stripes. A join copies these from the piece and takes
  // the rest from the rebuilder; a repair copies them into the piece's new file.
  [[nodiscard]] std::vector<Run> KeptBytes(std::int64_t piece) const;
  // The bytes a check does not read, as they are not there: of each missing data piece,
  // past the end of each short one, and with parity of each missing, unusable or short
  // recovery file's payload.
  [[nodiscard]] std::uint64_t Unread(bool parity) const;
  // The bytes of the data pieces that are not kept: what a join or a repair rebuilds.
  [[nodiscard]] std::uint64_t RebuiltBytes() const;
  // The bytes the rebuilder reads to rebuild them: the rest of each stripe's group, and
  // as many parity cells as it lost.
  struct Reads {
    std::uint64_t data = 0;
    std::uint64_t parity = 0;
  };
  [[nodiscard]] Reads RebuildReads() const;
  // The same for the whole of the pieces named, before a check has said more.
  static Reads RebuildReads(const RecoveryLayout& layout, const std::vector<std::int64_t>& pieces);

 private:
  const File* Find(std::int64_t file) const;
  std::uint64_t LostDataCells() const;

  RecoveryLayout layout_;
};

}  // namespace tesmarin
