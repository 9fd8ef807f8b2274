#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/set/ChecksumFile.h"
#include "engine/set/PieceSet.h"
#include "engine/sys/Sha256.h"

namespace tesmarin {

// What a look at a piece set finds before a join trusts it, without reading a byte of
// the pieces: which pieces are there from piece 0 on, whether their lengths fit as a
// split leaves them (SetShape), and, when the checksum list lies beside them, whether it
// is usable and lists exactly these pieces. The bytes themselves are checked against the
// list while they are read (PieceHasher).
class SetCheck {
 public:
  // The lengths of a run of pieces, piece k's at k: a set as a split leaves it has all but
  // its last as long as piece 0, so only the pieces of another length take room (a set
  // of a million pieces costs a few bytes, not 8 MB).
  class Lengths {
   public:
    void push_back(std::uint64_t length);
    std::uint64_t operator[](std::size_t k) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

   private:
    std::size_t size_ = 0;
    std::vector<std::pair<std::size_t, std::uint64_t>> others_;  // not piece 0's, ascending
  };

  enum class Verdict {
    Whole,
    Missing,           // piece: lost, or beyond the end while later ones are there
    Truncated,         // piece: shorter than it must be
    Overgrown,         // piece: longer than it must be
    LastMayBeMissing,  // piece: may be missing after the last one (no list to tell)
    ListUnusable,      // the checksum list cannot be used: listProblem says why
    Unlisted,          // piece: there, but the checksum list does not list it
  };

  struct Report {
    Verdict verdict = Verdict::Whole;
    std::int64_t piece = -1;    // the piece the verdict names
    std::int64_t count = 0;     // pieces 0 .. count-1 are there, without a gap
    std::int64_t highest = -1;  // the highest piece there, beyond any gap
    std::uint64_t total = 0;    // their bytes
    bool listed = false;        // the checksum list lies beside the set
    ChecksumFile::Problem listProblem;
    ChecksumFile::Digests digests;             // piece k's at k, when listed and usable
    std::optional<FileAttributes> attributes;  // the source's, when the list records them
    // With keepLengths: piece k's length at k for the run 0 .. count-1, and those of the
    // pieces past it, by number.
    Lengths lengths;
    std::map<std::int64_t, std::uint64_t> beyond;
  };

  // Looks at each piece once. Throws OperationCancelled when stop is requested meanwhile:
  // a set of many thousand pieces on a slow medium takes a while.
  [[nodiscard]] static Report Inspect(const PieceSet& set, const std::stop_token& stop = {},
                                      bool keepLengths = false);
  // What the user is told about a report that is not Whole: the refusal, or the question
  // for LastMayBeMissing.
  [[nodiscard]] static std::string Message(const Report& report, const PieceSet& set);
};

}  // namespace tesmarin
