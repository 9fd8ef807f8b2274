#include "engine/set/ChecksumFile.h"

#include <algorithm>
#include <cerrno>

#include "engine/set/PieceSet.h"
#include "engine/sys/IoError.h"
#include "engine/sys/RegularFile.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

using Problem = ChecksumFile::Problem;
using Kind = Problem::Kind;

constexpr std::size_t kHexDigits = 64;
// Far longer than a line naming any file can be (a name has at most 255 bytes, escaped
// 510): a longer "line" is no line of a list, and must not be gathered in memory.
constexpr std::size_t kMaxLine = 64 * 1024;
constexpr std::size_t kReadBlock = 64 * 1024;

ChecksumFile::Contents Failed(Problem problem) {
  return {std::move(problem), {}};
}

// Undoes sha256sum's escapes in the name of a line that starts with "\": only "\\", "\n"
// and "\r" exist; anything else after a backslash makes the line invalid.
std::optional<std::string> Unescape(std::string_view escaped) {
  std::string name;
  name.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      name += escaped[i];
      continue;
    }
    if (++i == escaped.size()) return std::nullopt;
    switch (escaped[i]) {
      case '\\':
        name += '\\';
        break;
      case 'n':
        name += '\n';
        break;
      case 'r':
        name += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return name;
}

constexpr std::string_view kAttributesMark = "# tesmarin-source ";

// The attributes of a line "1 mtime=S.NNNNNNNNN mode=OOOO" (after the mark), or nothing
// when it is not of that form.
std::optional<FileAttributes> AttributesOf(std::string_view rest) {
  const auto number = [](std::string_view digits, int base, std::uint64_t most,
                         std::uint64_t& value) {
    if (digits.empty() || digits.size() > 19) return false;
    value = 0;
    for (const char c : digits) {
      if (c < '0' || c >= '0' + base) return false;
      value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(c - '0');
    }
    return value <= most;
  };
  constexpr std::string_view kTime = "1 mtime=";
  constexpr std::string_view kMode = " mode=";
  if (!rest.starts_with(kTime)) return std::nullopt;
  rest.remove_prefix(kTime.size());
  const std::size_t point = rest.find('.');
  const std::size_t space = rest.find(' ');
  if (point == std::string_view::npos || space == std::string_view::npos || space < point ||
      space - point != 10 || rest.substr(space, kMode.size()) != kMode ||
      rest.size() != space + kMode.size() + 4)
    return std::nullopt;
  std::string_view seconds = rest.substr(0, point);
  const bool negative = seconds.starts_with('-');
  if (negative) seconds.remove_prefix(1);
  std::uint64_t whole = 0;
  std::uint64_t nanoseconds = 0;
  std::uint64_t mode = 0;
  constexpr std::uint64_t kMost = (std::uint64_t{1} << 63) - 1;
  if (!number(seconds, 10, kMost, whole) ||
      !number(rest.substr(point + 1, 9), 10, 999999999, nanoseconds) ||
      !number(rest.substr(space + kMode.size()), 8, FileAttributes::kModeBits, mode))
    return std::nullopt;
  const std::int64_t s = static_cast<std::int64_t>(whole);
  return FileAttributes{negative ? -s : s, static_cast<std::uint32_t>(nanoseconds),
                        static_cast<std::uint32_t>(mode)};
}

// Collects the digests of the lines one at a time, by piece number.
class Listing {
 public:
  // bytes: the list's length, which bounds how many lines, and so pieces, it can hold: a
  // line is at least the digest, two blanks, the name with a one-digit number, a newline.
  Listing(const std::string& sourceFileName, std::uint64_t bytes)
      : set_(sourceFileName),
        maxPieces_(
            bytes / (kHexDigits + 2 + sourceFileName.size() + PieceSet::kPieceMark.size() + 1 + 1) +
            1) {}

  // start: where the line starts in the file.
  std::optional<Problem> Take(std::string_view line, std::int64_t number, std::uint64_t start) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const Problem malformed{.kind = Kind::Malformed, .line = number};
    // The source's attributes, on the first line; a later version's is passed over.
    if (number == 1 && line.starts_with(kAttributesMark)) {
      const std::string_view rest = line.substr(kAttributesMark.size());
      const std::string_view version = rest.substr(0, rest.find(' '));
      if (version.empty() || version.find_first_not_of("0123456789") != std::string_view::npos)
        return malformed;
      if (version != "1") return std::nullopt;
      attributes_ = AttributesOf(rest);
      if (!attributes_) return malformed;
      return std::nullopt;
    }
    const bool escaped = !line.empty() && line.front() == '\\';
    if (escaped) line.remove_prefix(1);
    if (line.size() <= kHexDigits + 2) return malformed;
    const std::optional<Sha256::Digest> digest = Sha256::FromHex(line.substr(0, kHexDigits));
    if (!digest || line[kHexDigits] != ' ' ||
        (line[kHexDigits + 1] != ' ' && line[kHexDigits + 1] != '*'))
      return malformed;
    std::optional<std::string> name = std::string(line.substr(kHexDigits + 2));
    if (escaped) name = Unescape(*name);
    if (!name || name->find('\0') != std::string::npos) return malformed;

    const std::optional<std::int64_t> piece = set_.NumberOf(*name);
    if (!piece) return Problem{.kind = Kind::ForeignName, .line = number, .name = std::move(*name)};
    const std::int64_t k = *piece;
    // A number beyond what a list of this length can hold leaves a gap below it for sure;
    // Finish reports the gap without a slot for every number up to it.
    const auto slot = static_cast<std::uint64_t>(k);
    if (slot >= maxPieces_) {
      beyondLength_ = true;
      return std::nullopt;
    }
    if (slot >= starts_.size()) {
      // Room for as many as the list can hold, once: growing by doubling would leave up
      // to twice that behind.
      if (starts_.capacity() == 0) starts_.reserve(static_cast<std::size_t>(maxPieces_));
      starts_.resize(slot + 1);
      listed_.resize(slot + 1);
    }
    if (listed_[slot]) return Problem{.kind = Kind::Duplicate, .line = number, .piece = k};
    listed_[slot] = true;
    starts_[slot] = start + (escaped ? 1 : 0);
    return std::nullopt;
  }

  ChecksumFile::Contents Finish(std::shared_ptr<const UniqueFd> fd, const std::string& path) {
    for (std::size_t k = 0; k < listed_.size(); ++k)
      if (!listed_[k])
        return Failed({.kind = Kind::Missing, .piece = static_cast<std::int64_t>(k)});
    if (beyondLength_)
      return Failed({.kind = Kind::Missing, .piece = static_cast<std::int64_t>(listed_.size())});
    return {std::nullopt, ChecksumFile::Digests(std::move(fd), path, std::move(starts_)),
            attributes_};
  }

 private:
  PieceSet set_;
  std::uint64_t maxPieces_;
  std::vector<std::uint64_t> starts_;
  std::vector<bool> listed_;
  bool beyondLength_ = false;
  std::optional<FileAttributes> attributes_;
};

}  // namespace

std::string ChecksumFile::Line(const Sha256::Digest& digest, std::string_view pieceName) {
  const bool escape = pieceName.find_first_of("\\\n\r") != std::string_view::npos;
  std::string line;
  line.reserve(1 + kHexDigits + 2 + 2 * pieceName.size() + 1);
  if (escape) line += '\\';
  line += Sha256::Hex(digest);
  line += "  ";
  // A name without the marker holds none of these, and goes out as it is.
  for (char c : pieceName) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

std::string ChecksumFile::AttributesLine(const FileAttributes& attributes) {
  std::string nanoseconds = std::to_string(attributes.nanoseconds);
  nanoseconds.insert(0, 9 - std::min<std::size_t>(9, nanoseconds.size()), '0');
  std::string mode = "0000";
  for (int i = 3, bits = static_cast<int>(attributes.mode & FileAttributes::kModeBits); i > 0;
       --i, bits >>= 3)
    mode[static_cast<std::size_t>(i)] = static_cast<char>('0' + (bits & 7));
  return std::string(kAttributesMark) + "1 mtime=" + std::to_string(attributes.seconds) + "." +
         nanoseconds + " mode=" + mode + "\n";
}

Sha256::Digest ChecksumFile::Digests::operator[](std::size_t k) const {
  char hex[kHexDigits];
  const std::int64_t got = Syscalls::Pread(fd_->Get(), hex, sizeof hex, starts_->at(k));
  if (got < 0) throw IoError(errno, path_);
  const auto digest = Sha256::FromHex(std::string_view(hex, static_cast<std::size_t>(got)));
  // The list was rewritten since it was read.
  if (!digest) throw IoError(EIO, path_);
  return *digest;
}

std::uint64_t ChecksumFile::LongestLine(std::string_view sourceFileName) {
  constexpr std::size_t kLongestNumber = 18;  // PieceSet::NumberIn's digits
  return 1 + kHexDigits + 2 +
         2 * (sourceFileName.size() + PieceSet::kPieceMark.size() + kLongestNumber) + 2;
}

std::uint64_t ChecksumFile::LargestFor(std::string_view sourceFileName, std::uint64_t pieces) {
  return 2 * (std::max<std::uint64_t>(pieces, 1) + 1) * LongestLine(sourceFileName);
}

ChecksumFile::Contents ChecksumFile::Read(const std::string& path,
                                          const std::string& sourceFileName, std::uint64_t pieces) {
  const std::uint64_t largest = LargestFor(sourceFileName, pieces);
  // A FIFO or a device in the list's place is never read: it could wait for good or
  // never end.
  RegularFile::Opened opened = RegularFile::Open(path, OpenMode::Read);
  if (opened.notRegular)
    return Failed({.kind = Kind::Unreadable, .err = opened.facts.IsFolder() ? EISDIR : EINVAL});
  if (!opened.fd.Valid()) return Failed({.kind = Kind::Unreadable, .err = opened.err});
  const std::uint64_t bytes = opened.facts.size;
  if (bytes > largest) return Failed({.kind = Kind::Malformed});
  const auto fd = std::make_shared<const UniqueFd>(std::move(opened.fd));

  Listing listing(sourceFileName, bytes);
  std::vector<char> block(kReadBlock);
  std::string line;
  std::uint64_t lineStart = 0;  // where the line gathered in `line` starts in the file
  std::int64_t number = 0;
  std::uint64_t offset = 0;
  for (;;) {
    const std::int64_t got = Syscalls::Pread(fd->Get(), block.data(), block.size(), offset);
    if (got < 0) return Failed({.kind = Kind::Unreadable, .err = errno});
    if (got == 0) break;
    offset += static_cast<std::uint64_t>(got);
    if (offset > largest) return Failed({.kind = Kind::Malformed});
    std::string_view rest(block.data(), static_cast<std::size_t>(got));
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      line.append(rest.substr(0, end));
      if (line.size() > kMaxLine) return Failed({.kind = Kind::Malformed, .line = number + 1});
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      if (auto problem = listing.Take(line, ++number, lineStart))
        return Failed(std::move(*problem));
      lineStart = offset - rest.size();
      line.clear();
    }
  }
  if (offset == 0) return Failed({.kind = Kind::Empty});
  // sha256sum also takes a last line that has no newline.
  if (!line.empty())
    if (auto problem = listing.Take(line, ++number, lineStart)) return Failed(std::move(*problem));
  return listing.Finish(fd, path);
}

}  // namespace tesmarin
