#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sys/FileAttributes.h"
#include "engine/sys/Sha256.h"
#include "engine/sys/UniqueFd.h"

namespace tesmarin {

// The optional checksum list beside a piece set: for the source S, the file S.dp.sha256
// in the same folder, with one line per piece in exactly the format sha256sum prints, so
// that `sha256sum -c S.dp.sha256` in that folder checks a set without this program:
//
//   <64 lowercase hex digits><two blanks><piece name without folder>\n
//
// A name holding a backslash, a newline or a carriage return is written as sha256sum
// writes it: the line starts with "\", and the name has "\\", "\n" and "\r" for them.
//
// A split that records its source's attributes (FileAttributes) writes them first, in a
// comment line, which sha256sum -c skips as it skips every line that starts with "#":
//
//   # tesmarin-source 1 mtime=<seconds>.<9 digits> mode=<4 octal digits>\n
//
// 1 is the line's version. The seconds are signed and rounded down, the digits after the
// point the nanoseconds after them: 1970-01-01 00:00:01.5 UTC is "1.500000000", half a
// second before 1970 "-1.500000000". A later version's line is passed over.
class ChecksumFile {
 public:
  // What keeps a list from being used, with what a message about it needs.
  struct Problem {
    enum class Kind {
      Unreadable,   // err: the errno of the failed open or read; EINVAL: no regular file
      Empty,        // the file holds nothing
      Malformed,    // line: no line of the form above; 0 when the file is too large
      ForeignName,  // line, name: names a file that is no piece of this set
      Duplicate,    // line, piece: lists a piece that an earlier line listed
      Missing,      // piece: the lowest number below the highest listed that is not listed
    };
    Kind kind = Kind::Malformed;
    int err = 0;
    std::int64_t line = 0;  // 1-based
    std::int64_t piece = -1;
    std::string name = {};  // as it names the file, escapes undone
    bool operator==(const Problem&) const = default;
  };

  // The digests of a list read whole, piece k's at k. Only where each line's digest
  // starts is kept (8 bytes a piece, not 32), and a digest is read again from the list's
  // own descriptor when asked for: a list of a million pieces costs 8 MB, not 32.
  class Digests {
   public:
    Digests() = default;
    Digests(std::shared_ptr<const UniqueFd> fd, std::string path, std::vector<std::uint64_t> starts)
        : fd_(std::move(fd)),
          path_(std::move(path)),
          starts_(std::make_shared<const std::vector<std::uint64_t>>(std::move(starts))) {}
    std::size_t size() const { return starts_ ? starts_->size() : 0; }
    bool empty() const { return size() == 0; }
    // Piece k's digest. Throws IoError when the list no longer holds it there.
    Sha256::Digest operator[](std::size_t k) const;

   private:
    // Shared by copies: a copy costs nothing, whatever the number of pieces.
    std::shared_ptr<const UniqueFd> fd_;
    std::string path_;
    std::shared_ptr<const std::vector<std::uint64_t>> starts_;
  };

  struct Contents {
    std::optional<Problem> problem;
    // The digest of piece k at index k, for pieces 0 up to the highest listed; empty
    // when there is a problem.
    Digests digests;
    // The source's, when the list records them.
    std::optional<FileAttributes> attributes = {};
  };

  // The longest line a list of the source sourceFileName can hold: the escape mark, the
  // digest, two blanks, a piece name of the longest number with every byte escaped, CRLF.
  static std::uint64_t LongestLine(std::string_view sourceFileName);
  // The largest list of a set of `pieces` pieces: a line each, every one the longest, and
  // room for as many again, so that a set that lost its last pieces still has its list
  // read and the loss named. A larger file is refused without reading it.
  static std::uint64_t LargestFor(std::string_view sourceFileName, std::uint64_t pieces);

  // The line for one piece, its newline included. The split writes these one at a time,
  // so a list of any length costs no memory.
  static std::string Line(const Sha256::Digest& digest, std::string_view pieceName);
  // The first line of a list that records the source's attributes, its newline included.
  static std::string AttributesLine(const FileAttributes& attributes);

  // Reads the list at path for the source whose file name (without folder) is
  // sourceFileName, line by line. Besides the lines Line writes it takes what sha256sum
  // -c takes for them: " *" (the binary marker) instead of the two blanks, uppercase hex,
  // CRLF line ends, the escaped form for any name, and a last line without a newline.
  // Anything else is a problem, though sha256sum may let it pass: BSD style lines
  // ("SHA256 (...) = ..."), a single blank or a tab after the digest, blank lines or
  // names, comments other than the attributes' line, leading blanks. The first problem in
  // line order is reported; one that only the whole list shows (Missing) after all lines
  // were read.
  // pieces: how many the set has as far as the files there tell (at least the highest
  // number there, plus one), which bounds the list's length (LargestFor).
  [[nodiscard]] static Contents Read(const std::string& path, const std::string& sourceFileName,
                                     std::uint64_t pieces);
};

}  // namespace tesmarin
