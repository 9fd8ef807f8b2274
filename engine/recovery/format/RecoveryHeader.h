#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/recovery/format/RecoveryLayout.h"
#include "engine/sys/FileAttributes.h"

namespace tesmarin {

// The header at the start of every recovery file (NAME.dprQ): everything a rebuilder needs
// to know of the set, so that any one surviving recovery file describes it. Byte for byte
// (docs/FORMAT.md), all numbers little-endian:
//
//     0  8  magic "TESMRECV"            72  8  W, the cell width
//     8  2  format version, 1           80  8  Cn, stripes (derived)
//    10  2  H, this header's length     88  8  K, cells per file
//    12  2  field polynomial, 0x011D    96  8  R, recovery files (derived)
//    14  2  matrix construction, 1     104  8  N * G * Cn, parity cells (derived)
//    16 16  set id                     112  8  q, this file's number
//    32  8  S, the source's length     120  8  cells in this file (derived)
//    40  8  L, the piece length        128  8  where the payload starts (derived)
//    48  8  n, data pieces (derived)   136  8  the payload's length (derived)
//    56  2  N, parity rows             144  8  a record's length (derived)
//    58  2  kmax (derived)             152  2  m, the name's length (<= 1024)
//    60  4  reserved, 0                154  m  the set's name as it was split, UTF-8
//    64  8  G, groups                154+m  8  CRC-64 of bytes [0, 154 + m)
//
// Format version 2 is version 1 with the source's attributes (FileAttributes) between
// the name and the CRC, for a split that records them; a split that does not writes
// version 1, which every version reads:
//
//   154+m  8  the modification time's seconds, signed    166+m  4  the permission bits
//   162+m  4  its nanoseconds                            170+m  8  CRC-64 of [0, 170 + m)
//
// The derived numbers repeat what the others imply, for a reader without the formulas;
// Parse checks that they agree. Serialize and Parse both go by one list of the fields
// (kFields, in RecoveryHeader.cpp), and a file's offsets are RecoveryLayout's. The set id is
// random, drawn by the split: files with another id belong to another split, however alike.
class RecoveryHeader {
 public:
  using SetId = std::array<std::uint8_t, 16>;

  static constexpr std::size_t kFixedLength = 162;
  // What version 2 adds: the attributes.
  static constexpr std::size_t kAttributesLength = 16;
  static constexpr std::size_t kMaxNameLength = 1024;
  static constexpr std::size_t kMaxLength = kFixedLength + kAttributesLength + kMaxNameLength;
  // The newest version read and written.
  static constexpr std::uint16_t kVersion = 2;

  RecoveryLayout::Parameters parameters;
  SetId setId{};
  std::int64_t file = 0;
  std::string name;
  // The source's, when the split recorded them (version 2).
  std::optional<FileAttributes> attributes;

  // H for a name of this many bytes, with the attributes or without.
  static constexpr std::size_t LengthFor(std::size_t nameLength, bool withAttributes = false) {
    return kFixedLength + (withAttributes ? kAttributesLength : 0) + nameLength;
  }
  std::size_t Length() const { return LengthFor(name.size(), attributes.has_value()); }

  // The header's bytes. The parameters must make a layout, file must be one of its
  // files, and the name at most kMaxNameLength bytes.
  [[nodiscard]] std::vector<std::byte> Serialize() const;

  enum class Problem {
    None,
    NotRecovery,   // no magic: some other file under a recovery file's name
    NewerVersion,  // written by a later version of the format
    Damaged,       // its CRC, a length or a number that does not fit the others
  };
  // Reads a header from the first bytes of a file (as many as there are, up to
  // kMaxLength) and checks everything in it; when it is not usable, says why in problem.
  [[nodiscard]] static std::optional<RecoveryHeader> Parse(std::span<const std::byte> bytes,
                                                           Problem* problem = nullptr);

  // The same set and layout: every field but the file number.
  bool SameSet(const RecoveryHeader& other) const;
};

}  // namespace tesmarin
