#pragma once

#include <cstdint>

namespace tesmarin {

// Whether the lengths of a piece set fit together as a split leaves them, checked before
// a join trusts the set. Let L be the length of piece 0. A split makes every piece but
// the last exactly L bytes long, and ends with a shorter one (empty when the source's
// length is a multiple of L); a source shorter than L, or an empty one, gives piece 0
// alone. A piece that arrived cut short or with bytes added breaks this rule, and the
// first such piece is the one to name.
//
// The lengths come one at a time in piece order, so a set of any size costs no memory.
class SetShape {
 public:
  enum class Kind {
    Whole,
    // A piece before the last is shorter than piece 0, or piece 0 is empty and more
    // pieces follow (piece 0 is then the one that lost its bytes).
    Truncated,
    // A piece, the last included, is longer than piece 0.
    Overgrown,
    // The last piece is as long as piece 0, so the set does not end as a split ends it:
    // a piece after it was lost, perhaps only the empty last one, which some copy tools
    // leave out.
    LastMayBeMissing,
  };

  struct Verdict {
    Kind kind = Kind::Whole;
    // The truncated or overgrown piece; for LastMayBeMissing the number after the last
    // piece given, the first that may be missing; -1 for a whole set.
    std::int64_t piece = -1;
    bool operator==(const Verdict&) const = default;
  };

  // The rule for one piece k of length bytes, in a set whose piece 0 has first bytes:
  // Truncated, Overgrown or Whole. last: whether k is the set's last piece, which may be
  // shorter than piece 0 (a last piece as long as piece 0 is Whole here; Finish names it).
  [[nodiscard]] static Kind Judge(std::int64_t k, bool last, std::uint64_t length,
                                  std::uint64_t first);

  // The length of the next piece, starting with piece 0.
  void Add(std::uint64_t length);
  // The verdict on the pieces given so far, taken as the whole set: the first problem in
  // piece order, or Whole. At least piece 0 must have been given; with none, the answer
  // is Truncated at piece 0.
  [[nodiscard]] Verdict Finish() const;

 private:
  std::int64_t count_ = 0;
  std::uint64_t first_ = 0;  // L
  std::uint64_t last_ = 0;   // the length of the latest piece, whose place is not known yet
  Verdict problem_;          // the first problem found among the pieces before the latest
};

}  // namespace tesmarin
