#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/copy/ProgressMeter.h"
#include "engine/recovery/DamageMap.h"
#include "engine/recovery/FileCache.h"
#include "engine/recovery/RecoveryHeader.h"
#include "engine/recovery/RecoveryNames.h"
#include "engine/recovery/RecoveryRecord.h"
#include "engine/set/PieceSet.h"
#include "engine/sys/ReadAhead.h"

namespace tesmarin {

// A set's recovery files as found beside its pieces, and the check that tells, with their
// records alone (no checksum list needed), which data pieces and recovery files are lost
// or damaged and whether the set can be rebuilt. Find reads only the headers: cheap enough
// for a summary while the user types. Check reads every data byte once (and, when asked,
// every parity byte), a piece at a time in the order of their numbers, so that a set on a
// disc or a rotating disk is read front to back; a join then copies from the page cache.
//
// Nothing read from the disk is trusted: a header that does not check out, or describes
// another set, makes its file unusable; a record or a cell that does not match its CRC is
// lost; a read that fails loses what it was reading, as a scratched disc would.
class RecoveryScan {
 public:
  // A file named as one of the set's recovery files.
  struct Found {
    std::int64_t number = 0;
    std::uint64_t length = 0;
    // None when its header was read and checks out.
    RecoveryHeader::Problem problem = RecoveryHeader::Problem::None;
    int error = 0;       // the errno that kept it from being read, if one did
    bool ofSet = false;  // its header is the description's
  };

  // Reads the header of every recovery file of set, and takes for the set's description
  // the header that most of them hold (of as many, that of the lowest-numbered file).
  // Nothing when there is no recovery file at all. Throws OperationCancelled only.
  static std::optional<RecoveryScan> Find(const PieceSet& set, std::stop_token stop = {});

  // Whether any header checked out; the rest of the interface needs one.
  bool Described() const { return description_.has_value(); }
  const RecoveryHeader& Description() const { return *description_; }
  const RecoveryLayout& Layout() const { return *layout_; }
  const RecoveryNames& Names() const { return names_; }
  // Every recovery file found, ascending by number.
  const std::vector<Found>& Files() const { return found_; }
  // Whether recovery file `file` was found with the description's header.
  bool Usable(std::int64_t file) const;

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
  };
  // Reads the set and says what is lost. Throws OperationCancelled only: a file that
  // cannot be read is lost, not an error.
  DamageMap Check(const Options& options) const;
  // Check as one stage of a run's bar: counted on meter, and reported from this thread
  // (the run's) while the check's threads work; the count ends CheckBytes further on, less
  // what was not there to read (DamageMap::Unread). stop: the run's.
  DamageMap Check(Options options, ProgressMeter& meter, std::stop_token stop) const;
  // What Check counts on its meter when every file is there: each data byte, and with
  // parity each parity byte. Lost files make it less.
  std::uint64_t CheckBytes(bool parity) const;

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
  std::optional<RecoveryRecord> ReadRecord(std::uint64_t cell, FileCache& files,
                                           RecordBlock* block = nullptr) const;
  // Where parity cell `cell`'s bytes start in its file.
  std::uint64_t PayloadOffset(std::uint64_t cell) const;

 private:
  explicit RecoveryScan(RecoveryNames names) : names_(std::move(names)) {}
  const Found* FindFile(std::int64_t file) const;
  // Checks data piece `piece`, and sets stamp to its FileSlot::Stamp when it is there.
  std::optional<DamageMap::Piece> CheckPiece(std::int64_t piece, std::vector<std::byte>& buffer,
                                             FileCache& files, RecordBlock& records,
                                             ReadAhead& ahead, std::uint64_t& unverified,
                                             std::uint64_t& matched, std::uint64_t& stamp,
                                             const Options& options) const;
  // Checks the cells of piece, whose bytes start at base in fd; with ahead, read ahead.
  std::optional<DamageMap::Piece> CheckCells(DamageMap::Piece& piece, int fd, std::uint64_t base,
                                             const std::string& path,
                                             std::vector<std::byte>& buffer, FileCache& files,
                                             RecordBlock& records, ReadAhead* ahead,
                                             std::uint64_t& unverified, std::uint64_t& matched,
                                             const Options& options) const;
  void CheckParity(DamageMap& map, FileCache& files, const Options& options) const;

  RecoveryNames names_;
  std::vector<Found> found_;
  std::optional<RecoveryHeader> description_;
  std::optional<RecoveryLayout> layout_;
};

}  // namespace tesmarin
