#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/copy/ProgressMeter.h"
#include "engine/recovery/check/DamageMap.h"
#include "engine/recovery/format/RecoveryHeader.h"
#include "engine/recovery/format/RecoveryRecord.h"
#include "engine/set/PieceSet.h"
#include "engine/sys/FileCache.h"
#include "engine/sys/ReadAhead.h"

namespace tesmarin {

// A set's recovery files as found beside its pieces, and the check that tells, with their
// records alone (no checksum list needed), which data pieces and recovery files are lost
// or damaged and whether the set can be rebuilt. Find reads only the headers and the
// folder's names: cheap enough for a summary while the user types. Choose decides, by the
// data, which split's recovery files they are. Check reads every data byte once (and,
// when asked, every parity byte), a piece at a time in the order of their numbers, so that
// a set on a disc or a rotating disk is read front to back; a join then copies from the
// page cache.
//
// Nothing read from the disk is trusted: a header that does not check out, or describes
// another set, makes its file unusable; a record or a cell that does not match its CRC is
// lost; a read that fails loses what it was reading, as a scratched disc would.
class RecoveryScan {
 public:
  // What a file named as one of the set's recovery files is to the description the
  // data bears out (Choose), or, before that, to the plausible one that lacks the fewest
  // pieces (Find).
  enum class Standing {
    OfSet,         // its header is the description's, under its own number
    Damaged,       // no header that checks out: cut short, changed, not read, no magic
    NewerVersion,  // a later format's: left alone, never rewritten
    OtherSplit,    // the header of another split of the name (stale or foreign)
    Swapped,       // the description's header, but another file's number
    NotRegular,    // a folder, a FIFO, a device: never opened to be read
    OthersFile,    // another user's, in a shared folder: no evidence, never read
  };
  // A file named as one of the set's recovery files.
  struct Found {
    std::int64_t number = 0;
    std::uint64_t length = 0;
    // None when its header was read and checks out.
    RecoveryHeader::Problem problem = RecoveryHeader::Problem::None;
    int error = 0;       // the errno that kept it from being read, if one did
    bool ofSet = false;  // its header is the description's
    Standing standing = Standing::Damaged;
    int description = -1;      // which of the descriptions found its header holds
    std::int64_t claims = -1;  // the file number its header gives
  };

  // Reads the header of every recovery file of set and gathers the descriptions they hold
  // (files of one split share one). Each description's claims are then weighed against
  // the files really there, from one pass over the folder's names: the pieces it lacks
  // must be few enough for its parity cells, which must lie within its files' lengths.
  // Only such a plausible description is ever checked against the data, so that no
  // header's numbers size an allocation or a loop (Choose then also wants the pieces
  // there to mostly have its lengths). How many files hold a description counts for
  // nothing: until Choose has read the data, the description taken is the plausible one
  // that lacks the fewest pieces. In a folder that everyone may write (sticky), a
  // file of a user other than this one and the folder's owner is not read at all.
  // Nothing when there is no recovery file at all. Throws OperationCancelled only.
  [[nodiscard]] static std::optional<RecoveryScan> Find(const PieceSet& set,
                                                        std::stop_token stop = {});

  // Whether a plausible description was found; the rest of the interface needs one.
  bool Described() const { return description_.has_value(); }
  const RecoveryHeader& Description() const { return *description_; }
  const RecoveryLayout& Layout() const { return *layout_; }
  // The set the recovery pieces are looked for beside, which names them.
  const PieceSet& Set() const { return set_; }
  // Every recovery file found, ascending by number.
  const std::vector<Found>& Files() const { return found_; }

  struct Options {
    int threads = 1;
    // Also read every parity cell (verify, repair); a join needs only the ones it uses,
    // which the rebuilder checks as it reads them.
    bool parity = false;
    std::stop_token stop = {};
    // Counts the bytes read, when given.
    ProgressMeter* meter = nullptr;
    // When not -1: the data pieces are read from this descriptor, the set joined into one
    // file of joinedLength bytes (piece k from k * L), instead of from their own files. A
    // join checks what it wrote, from the output's page cache; a piece past the end is
    // cut short there.
    int joined = -1;
    std::uint64_t joinedLength = 0;
    std::string joinedPath = {};
    // When given: whether data piece k (in the joined output, when reading that) matches
    // the set's checksum list. A piece that does is intact, whatever a recovery piece says.
    std::function<bool(std::int64_t)> intact = {};
  };
  // Reads the set and says what is lost. Throws OperationCancelled only: a file that
  // cannot be read is lost, not an error.
  [[nodiscard]] DamageMap Check(const Options& options) const;
  // Check as one stage of a run's bar: counted on meter, and reported from this thread
  // (the run's) while the check's threads work; the count ends CheckBytes further on, less
  // what was not there to read (DamageMap::Unread). stop: the run's.
  [[nodiscard]] DamageMap Check(Options options, ProgressMeter& meter, std::stop_token stop) const;
  // What Check counts on its meter when every file is there: each data byte, and with
  // parity each parity byte. Lost files make it less.
  std::uint64_t CheckBytes(bool parity) const;

  // What the data says of the plausible descriptions (docs/FORMAT.md, "Which split the
  // set is").
  struct Evidence {
    enum class Verdict {
      Borne,      // the description taken: the data bears it out better than any other
      NotBorne,   // none: the recovery pieces vouch for no byte there (another split's)
      Ambiguous,  // two or more fit the data equally well and would rebuild differently
    };
    Verdict verdict = Verdict::NotBorne;
    // The taken description's check: with Borne, and with Ambiguous that of the first of
    // the descriptions the data cannot tell apart.
    std::optional<DamageMap> damage;
    // With Ambiguous: the recovery files of the descriptions the data cannot tell apart,
    // ascending, at most DamageMap::kMaxListed.
    std::vector<std::int64_t> rivals;
  };
  // Checks the data against every plausible description (at most kMostDescriptions) and
  // takes the one the data bears out best: the most data bytes whose CRC its records
  // confirm, then the fewest bytes it finds lost. One whose records no byte there
  // confirms, or that calls damaged a piece options.intact finds intact (its checksum
  // list), is not borne out, and its files count as lost. Afterwards Description, Layout,
  // Files and ReadRecord speak of the description taken. Throws OperationCancelled only.
  [[nodiscard]] Evidence Choose(const Options& options);
  // The same as one stage of a run's bar (see Check).
  [[nodiscard]] Evidence Choose(Options options, ProgressMeter& meter, std::stop_token stop);
  // More descriptions than this beside one set are no accident: none of them is evidence,
  // rather than the set being read that many times.
  static constexpr std::size_t kMostDescriptions = 8;

  // The records last read by one thread, a block at a time: a check in piece order wants
  // the records of consecutive groups, which lie one after another.
  struct RecordBlock {
    std::int64_t file = -1;
    std::uint64_t offset = 0;
    std::vector<std::byte> bytes;
  };
  // The record of parity cell `cell`, or nothing when its file is not usable or the record
  // is past the file's end, cannot be read or does not vouch for itself. With a block,
  // reads ahead into it and serves the next records from it.
  [[nodiscard]] std::optional<RecoveryRecord> ReadRecord(std::uint64_t cell, FileCache& files,
                                                         RecordBlock* block = nullptr) const;
  // Where parity cell `cell`'s bytes start in its file.
  std::uint64_t PayloadOffset(std::uint64_t cell) const;

 private:
  // A description found in the headers, with what the files there say of its claims.
  struct Candidate {
    RecoveryHeader header;
    RecoveryLayout layout;
    std::int64_t missing = 0;  // its data pieces not there
    std::uint64_t parity = 0;  // parity cells of its files that lie within their lengths
    bool plausible = false;
  };

  // What one thread of a check counted.
  struct Tally {
    std::uint64_t unverified = 0;
    std::uint64_t matched = 0;
    std::uint64_t matchedBytes = 0;
  };

  explicit RecoveryScan(PieceSet set) : set_(std::move(set)) {}
  // The steps of Find: the header of each recovery file numbered, and the descriptions
  // they hold; then each description's claims weighed against the files there, and the
  // plausible one that lacks the fewest pieces taken.
  void ReadHeaders(const std::vector<std::int64_t>& numbers, const std::stop_token& stop);
  void Weigh(const std::stop_token& stop);
  // Takes description d: every file's standing follows.
  void Take(std::size_t d);
  // Takes none: every file with a header is another split's, or swapped.
  void Disown();
  // How many of its data pieces a description's set may have lost or have at another
  // length: N and one more in every group (rebuildable, or nearly), and as many as a
  // user can be told of.
  static std::uint64_t Changeable(const RecoveryLayout& layout);
  // The parity cells of recovery file `found` that lie wholly within its length.
  static std::uint64_t CellsWithin(const RecoveryLayout& layout, std::size_t header,
                                   std::uint64_t length, std::int64_t file);
  const Found* FindFile(std::int64_t file) const;
  // The CRCs that the taken description's records give the lost data cells of damage, in
  // its order; nothing when a record cannot be read or there are too many to compare.
  std::optional<std::vector<std::uint64_t>> LostCrcs(const DamageMap& damage) const;
  // Whether damage, the check of the description taken, is borne out by the data there:
  // its records confirm some byte (or none could be compared), the list (listedIntact,
  // when there is one) finds none of the pieces it calls damaged intact, and no more
  // pieces are lost or of another length than it could ever have rebuilt.
  bool BorneOut(const DamageMap& damage,
                const std::function<bool(std::int64_t)>& listedIntact) const;
  // Takes from tied the descriptions that would rebuild what damage lost (the check of
  // description best) exactly as best would: a source split twice is no choice at all.
  void DropAlike(std::size_t best, const DamageMap& damage, std::vector<std::size_t>& tied);
  // Checks data piece `piece`, and sets stamp to its FileFacts::Stamp when it is there.
  std::optional<DamageMap::Piece> CheckPiece(std::int64_t piece, std::vector<std::byte>& buffer,
                                             FileCache& files, RecordBlock& records,
                                             ReadAhead& ahead, Tally& tally, std::uint64_t& stamp,
                                             const Options& options) const;
  // Checks the cells of piece, whose bytes start at base in fd; with ahead, read ahead.
  std::optional<DamageMap::Piece> CheckCells(DamageMap::Piece& piece, int fd, std::uint64_t base,
                                             const std::string& path,
                                             std::vector<std::byte>& buffer, FileCache& files,
                                             RecordBlock& records, ReadAhead* ahead, Tally& tally,
                                             const Options& options) const;
  // The steps of Check: the recovery files and the parity cells that lie within their
  // lengths (answered); which data pieces are there, or nothing when more are missing
  // than could ever be rebuilt (the map then only counts them); every data piece's cells
  // against their records, side by side; and, with parity, every parity cell.
  std::uint64_t CheckFiles(DamageMap& map, FileCache& files) const;
  std::optional<std::vector<bool>> PiecesThere(DamageMap& map, std::uint64_t availableParity) const;
  void CheckData(DamageMap& map, const std::vector<bool>& there, FileCache& files,
                 const Options& options) const;
  void CheckParity(DamageMap& map, FileCache& files, const Options& options) const;

  PieceSet set_;
  std::vector<Found> found_;
  std::vector<Candidate> descriptions_;
  std::optional<RecoveryHeader> description_;
  std::optional<RecoveryLayout> layout_;
};

}  // namespace tesmarin
