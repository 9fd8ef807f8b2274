#include "engine/commit/CommitJournal.h"

#include <cerrno>
#include <charconv>
#include <string_view>

#include "engine/api/OperationCancelled.h"
#include "engine/api/PathRules.h"
#include "engine/commit/WorkingNames.h"
#include "engine/sys/FileIdentity.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/FileSlot.h"
#include "engine/sys/IoError.h"
#include "engine/sys/RegularFile.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

using Finding = CommitJournal::Finding;

constexpr std::string_view kHeader = "tesmarin-commit 2\n";
// A split with recovery pieces writes version 3, whose split line also counts them. A
// split without them still writes version 2, which every older version can finish.
constexpr std::string_view kHeaderWithRecovery = "tesmarin-commit 3\n";
constexpr std::size_t kBlock = std::size_t{64} << 10;
// The shortest line a file can have ("0 0 0 0\n"): what bounds the files a journal of a
// given length can list.
constexpr std::uint64_t kShortestFileLine = 8;
// Longer than any line of the format but the key.
constexpr std::size_t kLongestLine = 128;
std::string FileLine(const FileIdentity& id) {
  return std::to_string(id.size) + " " + std::to_string(id.seconds) + " " +
         std::to_string(id.nanoseconds) + " " + std::to_string(id.inode) + "\n";
}

// Reads the journal front to back, a block at a time, never past its length at the start.
class Reader {
 public:
  Reader(int fd, std::uint64_t length) : fd_(fd), left_(length) {}

  // The next n bytes, which must be there.
  bool Take(std::size_t n, std::string& out) {
    out.clear();
    while (out.size() < n) {
      if (at_ == buffer_.size() && !Fill()) return false;
      const std::size_t part = std::min(n - out.size(), buffer_.size() - at_);
      out.append(buffer_, at_, part);
      at_ += part;
    }
    return true;
  }
  // The next line, without its "\n"; false at the end, or for a line that runs on longer
  // than any of the format.
  bool Line(std::string& out) {
    out.clear();
    for (;;) {
      if (at_ == buffer_.size() && !Fill()) return false;
      const char c = buffer_[at_++];
      if (c == '\n') return true;
      if (out.size() == kLongestLine) return false;
      out += c;
    }
  }
  bool AtEnd() { return at_ == buffer_.size() && !Fill(); }

 private:
  bool Fill() {
    if (left_ == 0) return false;
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left_, kBlock)));
    const std::int64_t got = Syscalls::Pread(fd_, buffer_.data(), buffer_.size(), offset_);
    if (got <= 0) return false;
    buffer_.resize(static_cast<std::size_t>(got));
    offset_ += static_cast<std::uint64_t>(got);
    left_ -= static_cast<std::uint64_t>(got);
    at_ = 0;
    return true;
  }

  int fd_;
  std::uint64_t left_;
  std::uint64_t offset_ = 0;
  std::string buffer_;
  std::size_t at_ = 0;
};

// Numbers separated by single blanks and nothing else, as the format writes them.
template <typename... Number>
bool ParseNumbers(std::string_view text, Number&... numbers) {
  const char* p = text.data();
  const char* end = text.data() + text.size();
  bool first = true;
  const auto one = [&](auto& number) {
    if (!first && (p == end || *p++ != ' ')) return false;
    first = false;
    const auto r = std::from_chars(p, end, number);
    if (r.ec != std::errc() || r.ptr == p) return false;
    p = r.ptr;
    return true;
  };
  return (one(numbers) && ...) && p == end;
}

// Where new file i of plan is found: under its working name, not yet placed, or under its
// final name, placed; nothing when neither holds the file the journal recorded. The run
// that wrote the journal made the file, so it is the journal's owner's, unless that was
// root, who gives a file that replaces another the old one's owner: nobody else can make
// a journal speak of files that are not theirs.
enum class Place { Pending, Placed, Elsewhere };

Place Locate(const std::string& finalPath, const FileIdentity& id, bool inodesKept,
             std::uint32_t writer) {
  for (const auto& [path, place] :
       {std::pair{WorkingNames::For(finalPath, WorkingNames::Kind::New), Place::Pending},
        std::pair{finalPath, Place::Placed}}) {
    const auto facts = FileQueries::LinkStat(path);
    if (facts && facts->IsRegular() && id.Matches(*facts, inodesKept) &&
        (writer == 0 || facts->owner == writer))
      return place;
  }
  return Place::Elsewhere;
}

bool RemovesSomethingThere(const SplitPlan& plan) {
  bool found = false;
  FileQueries::ForEachEntry(PathRules::FolderOrDot(plan.Folder()),
                            [&](const std::string& name) { found = found || plan.Removes(name); });
  return found;
}

// An old file moved away from its name, to go or to be kept until the end: found only
// while a commit, or the roll-back of one, is under way. A second name of a file that
// still has its own (a hard link) changes nothing.
bool SomethingAside(const SplitPlan& plan) {
  bool found = false;
  WorkingNames::ForEachLeftover(plan.Folder(), plan.Key(), [&](const WorkingNames::Leftover& left) {
    if (found || left.legacy || left.kind == WorkingNames::Kind::New) return;
    const auto aside = FileQueries::LinkStat(PathRules::Within(plan.Folder(), left.name));
    const auto named = FileQueries::LinkStat(PathRules::Within(plan.Folder(), left.finalName));
    found = left.kind == WorkingNames::Kind::Gone || !aside || !named ||
            !FileQueries::SameFile(*aside, *named);
  });
  return found;
}

}  // namespace

std::string CommitJournal::PathOf(const std::string& folder, const std::string& key) {
  return WorkingNames::OfKey(folder, key, WorkingNames::Kind::Journal);
}

void CommitJournal::Write(const SplitPlan& plan) {
  const std::string path = PathOf(plan.Folder(), plan.Key());
  if (plan.NewFiles() > kMaxFiles) throw IoError(EFBIG, path);
  FileSlot journal;
  journal.Bind(path);
  journal.Create();
  try {
    // Version 3 numbers each file: a repair's are only some of the set's.
    const bool recovery = plan.Recovery() > 0 || plan.Partial();
    std::string block(recovery ? kHeaderWithRecovery : kHeader);
    block += "key " + std::to_string(plan.Key().size()) + "\n" + plan.Key() + "\n";
    block += "split " + std::to_string(plan.Pieces()) + " " + (plan.Listed() ? "1" : "0");
    if (recovery)
      block += " " + std::to_string(plan.Recovery()) + " " + std::to_string(plan.NewFiles());
    block += "\n";
    for (std::int64_t i = 0; i < plan.NewFiles(); ++i) {
      const std::string temp = WorkingNames::For(plan.FinalPath(i), WorkingNames::Kind::New);
      const auto facts = FileQueries::LinkStat(temp);
      if (!facts) throw IoError(errno, temp);
      if (recovery) block += std::to_string(plan.IndexOf(i)) + " ";
      block += FileLine(FileIdentity::Of(*facts));
      if (block.size() >= kBlock) {
        journal.WriteAll(reinterpret_cast<const std::byte*>(block.data()), block.size());
        block.clear();
      }
    }
    block += "end\n";
    journal.WriteAll(reinterpret_cast<const std::byte*>(block.data()), block.size());
    journal.Close();
  } catch (...) {
    // Only the file this call made goes: the name was free when it was created.
    journal.CloseQuietly();
    Syscalls::Unlink(path.c_str());
    throw;
  }
}

CommitJournal::Found CommitJournal::Inspect(const std::string& folder, const std::string& key,
                                            const std::stop_token& stop) {
  const std::string path = PathOf(folder, key);
  if (!FileQueries::LinkStat(path)) return {};  // the common case, at the cost of a look
  const RegularFile::Opened journal = RegularFile::Open(path, OpenMode::Read | OpenMode::NoFollow);
  if (journal.err == ENOENT) return {};
  const Found invalid{Finding::Invalid, std::nullopt};
  // Only a regular file of a length that a journal can have.
  if (!journal.notRegular && !journal.fd.Valid() &&
      (journal.lookFailed || (journal.err != EACCES && journal.err != EPERM)))
    throw IoError(journal.err, path);
  if (!journal.fd.Valid()) return invalid;
  const std::uint32_t writer = journal.facts.owner;
  const std::uint64_t length = journal.facts.size;
  if (length > kMaxSize) return invalid;

  Reader in(journal.fd.Get(), length);
  std::string line;
  std::string keyRead;
  std::size_t keyLength = 0;
  std::int64_t pieces = 0;
  int listed = 0;
  std::int64_t recovery = 0;
  std::int64_t files = 0;
  if (!in.Take(kHeader.size(), line) || (line != kHeader && line != kHeaderWithRecovery))
    return invalid;
  const bool withRecovery = line == kHeaderWithRecovery;
  if (!in.Line(line) || !line.starts_with("key ") ||
      !ParseNumbers(std::string_view(line).substr(4), keyLength) || keyLength != key.size() ||
      !in.Take(keyLength, keyRead) || keyRead != key || !in.Take(1, line) || line != "\n")
    return invalid;
  if (!in.Line(line) || !line.starts_with("split ")) return invalid;
  const std::string_view counts = std::string_view(line).substr(6);
  if (!(withRecovery ? ParseNumbers(counts, pieces, listed, recovery, files)
                     : ParseNumbers(counts, pieces, listed)) ||
      pieces < 1 || (listed != 0 && listed != 1) || recovery < 0)
    return invalid;
  // A count its own length cannot hold is a lie: the loop below goes by the lines there.
  if (pieces > kMaxFiles || recovery > kMaxFiles) return invalid;
  const std::int64_t setFiles = pieces + listed + recovery;
  if (!withRecovery) files = setFiles;
  if (files < 1 || files > setFiles || setFiles > kMaxFiles ||
      static_cast<std::uint64_t>(files) > length / kShortestFileLine)
    return invalid;

  SplitPlan plan(folder, key, pieces, listed == 1, recovery);
  // Version 3 numbers each new file; only when some of the set's are left out (a repair)
  // does the plan keep the numbers.
  std::vector<std::int64_t> only;
  const bool partial = files < setFiles;
  const bool inodesKept = FileIdentity::KeepsInodes(folder);
  std::int64_t placed = 0;
  for (std::int64_t i = 0; i < files; ++i) {
    OperationCancelled::ThrowIfRequestedAt(i, stop);
    FileIdentity id;
    std::int64_t index = i;
    if (!in.Line(line) ||
        !(withRecovery ? ParseNumbers(line, index, id.size, id.seconds, id.nanoseconds, id.inode)
                       : ParseNumbers(line, id.size, id.seconds, id.nanoseconds, id.inode)))
      return invalid;
    // Ascending and within the set; all of them in order when the journal says all.
    if (index < (only.empty() ? 0 : only.back() + 1) || index >= setFiles ||
        (!partial && index != i))
      return invalid;
    if (partial) only.push_back(index);
    const Place place = Locate(plan.SetPath(index), id, inodesKept, writer);
    if (place == Place::Elsewhere) return invalid;  // it speaks of other files
    placed += place == Place::Placed ? 1 : 0;
  }
  if (!in.Line(line) || line != "end" || !in.AtEnd()) return invalid;
  if (partial) plan.Only(std::move(only));

  // The renames come in order, the removals after them: what is there tells how far the
  // commit got. Before the first rename, or after a roll-back that put everything back,
  // every final name holds its old file, and nothing is aside.
  Finding finding = Finding::Unfinished;
  if (placed == 0 && !SomethingAside(plan))
    finding = Finding::NotStarted;
  else if (placed == files && !RemovesSomethingThere(plan))
    finding = Finding::Done;
  return {finding, std::move(plan), writer != Syscalls::EffectiveUser()};
}

}  // namespace tesmarin
