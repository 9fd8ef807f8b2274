#include "engine/set/SetCheck.h"

#include <algorithm>

#include "engine/api/OperationCancelled.h"
#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"
#include "engine/set/SetShape.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

namespace {

// The pieces past the run from 0: the highest number there (a gap below it means a lost
// piece), and with keep, the length of each.
void LookBeyondTheRun(const PieceSet& set, SetCheck::Report& report, bool keep,
                      const std::stop_token& stop) {
  report.highest = report.count - 1;
  std::int64_t names = 0;
  set.ForEachPresent([&](std::int64_t k) {
    OperationCancelled::ThrowIfRequestedAt(++names, stop);
    if (k < report.count || (!keep && k <= report.highest)) return;
    const auto facts = FileQueries::Stat(set.PieceName(k));
    if (!facts || !facts->IsRegular()) return;
    report.highest = std::max(report.highest, k);
    if (keep) report.beyond[k] = facts->size;
  });
}

}  // namespace

void SetCheck::Lengths::push_back(std::uint64_t length) {
  if (size_ > 0 && length != (*this)[0]) {
    others_.emplace_back(size_, length);
  } else if (size_ == 0) {
    others_.emplace_back(0, length);  // piece 0's own, the one the others are told from
  }
  ++size_;
}

std::uint64_t SetCheck::Lengths::operator[](std::size_t k) const {
  const auto found = std::lower_bound(others_.begin(), others_.end(), k,
                                      [](const std::pair<std::size_t, std::uint64_t>& other,
                                         std::size_t at) { return other.first < at; });
  return found != others_.end() && found->first == k ? found->second : others_.front().second;
}

SetCheck::Report SetCheck::Inspect(const PieceSet& set, const std::stop_token& stop,
                                   bool keepLengths) {
  Report report;
  // One look at each piece from 0 on gives the run and the lengths that the shape needs.
  SetShape shape;
  while (const auto facts = FileQueries::Stat(set.PieceName(report.count))) {
    if (!facts->IsRegular()) break;
    const std::uint64_t length = facts->size;
    shape.Add(length);
    if (keepLengths) report.lengths.push_back(length);
    report.total += length;
    OperationCancelled::ThrowIfRequestedAt(++report.count, stop);
  }
  LookBeyondTheRun(set, report, keepLengths, stop);
  const std::int64_t highest = report.highest;
  const auto verdict = [&report](Verdict v, std::int64_t piece) {
    report.verdict = v;
    report.piece = piece;
    return report;
  };

  // The list, when there is one, says how many pieces the set has.
  std::int64_t listed = -1;
  if (FileQueries::LinkStat(set.ChecksumName())) {
    report.listed = true;
    // The list may name no more pieces than the set's own files can account for.
    ChecksumFile::Contents list =
        ChecksumFile::Read(set.ChecksumName(), set.Key(), static_cast<std::uint64_t>(highest + 1));
    if (list.problem) {
      report.listProblem = *list.problem;
      return verdict(Verdict::ListUnusable, -1);
    }
    report.digests = std::move(list.digests);
    report.attributes = list.attributes;
    listed = static_cast<std::int64_t>(report.digests.size());
  }

  if (report.count == 0) return verdict(Verdict::Missing, 0);
  if (listed >= 0) {
    if (report.count < listed) return verdict(Verdict::Missing, report.count);
    if (highest >= listed) return verdict(Verdict::Unlisted, listed);
  } else if (highest >= report.count) {
    return verdict(Verdict::Missing, report.count);
  }

  const SetShape::Verdict found = shape.Finish();
  switch (found.kind) {
    case SetShape::Kind::Whole:
      break;
    case SetShape::Kind::Truncated:
      return verdict(Verdict::Truncated, found.piece);
    case SetShape::Kind::Overgrown:
      return verdict(Verdict::Overgrown, found.piece);
    case SetShape::Kind::LastMayBeMissing:
      // With a list the number of pieces is known; the bytes tell the rest.
      if (listed < 0) return verdict(Verdict::LastMayBeMissing, found.piece);
      break;
  }
  return report;
}

std::string SetCheck::Message(const Report& report, const PieceSet& set) {
  const std::string piece = PathRules::FileName(set.PieceName(report.piece));
  const std::string list = PathRules::FileName(set.ChecksumName());
  switch (report.verdict) {
    case Verdict::Whole:
      return {};
    case Verdict::Missing:
      return texts::PieceMissing(piece);
    case Verdict::Truncated:
      return texts::PieceTruncated(piece);
    case Verdict::Overgrown:
      return texts::PieceOvergrown(piece);
    case Verdict::LastMayBeMissing:
      return texts::LastMayBeMissing(piece, report.total);
    case Verdict::Unlisted:
      return texts::ListLacks(list, piece);
    case Verdict::ListUnusable:
      break;
  }
  const ChecksumFile::Problem& problem = report.listProblem;
  using Kind = ChecksumFile::Problem::Kind;
  switch (problem.kind) {
    case Kind::Unreadable:
      return texts::ListUnreadable(list);
    case Kind::Empty:
      return texts::ListEmpty(list);
    case Kind::Missing:
      return texts::ListLacks(list, PathRules::FileName(set.PieceName(problem.piece)));
    case Kind::Malformed:
      if (problem.line == 0) return texts::ListTooLarge(list);
      break;
    case Kind::ForeignName:
    case Kind::Duplicate:
      break;
  }
  return texts::ListBadLine(list, problem.line);
}

}  // namespace tesmarin
