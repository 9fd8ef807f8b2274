#include "engine/recovery/format/RecoveryHeader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/recovery/code/Crc64.h"

namespace tesmarin {

namespace {

constexpr char kMagic[8] = {'T', 'E', 'S', 'M', 'R', 'E', 'C', 'V'};
constexpr std::uint16_t kPolynomial = 0x011D;
constexpr std::uint16_t kCauchy = 1;

void Put(std::vector<std::byte>& out, std::size_t at, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out[at + i] = static_cast<std::byte>(value >> (8 * i));
}

std::uint64_t Get(std::span<const std::byte> in, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
  return value;
}

// Every number of the header, by the names of the table in RecoveryHeader.h.
struct Numbers {
  std::uint64_t version = 0, length = 0, polynomial = 0, matrix = 0;
  std::uint64_t source = 0, piece = 0, pieces = 0, rows = 0, width = 0, reserved = 0;
  std::uint64_t groups = 0, cellWidth = 0, stripes = 0, perFile = 0, files = 0, cells = 0;
  std::uint64_t file = 0, fileCells = 0, payloadAt = 0, payload = 0, record = 0, nameLength = 0;
  bool operator==(const Numbers&) const = default;
};

// Where each number lies: the one list that writing and reading a header go by. Between
// them lie the magic (bytes 0 to 7) and the set id (16 to 31); the name follows at kAtName.
struct Field {
  std::size_t at;
  std::size_t size;
  std::uint64_t Numbers::*number;
};
constexpr Field kFields[] = {
    {8, 2, &Numbers::version},     {10, 2, &Numbers::length},   {12, 2, &Numbers::polynomial},
    {14, 2, &Numbers::matrix},     {32, 8, &Numbers::source},   {40, 8, &Numbers::piece},
    {48, 8, &Numbers::pieces},     {56, 2, &Numbers::rows},     {58, 2, &Numbers::width},
    {60, 4, &Numbers::reserved},   {64, 8, &Numbers::groups},   {72, 8, &Numbers::cellWidth},
    {80, 8, &Numbers::stripes},    {88, 8, &Numbers::perFile},  {96, 8, &Numbers::files},
    {104, 8, &Numbers::cells},     {112, 8, &Numbers::file},    {120, 8, &Numbers::fileCells},
    {128, 8, &Numbers::payloadAt}, {136, 8, &Numbers::payload}, {144, 8, &Numbers::record},
    {152, 2, &Numbers::nameLength}};
constexpr std::size_t kAtSetId = 16;
constexpr std::size_t kAtName = 154;

constexpr const Field& FieldOf(std::uint64_t Numbers::*number) {
  for (const Field& field : kFields)
    if (field.number == number) return field;
  throw std::logic_error("no such field");
}
constexpr const Field& kVersionField = FieldOf(&Numbers::version);
constexpr const Field& kLengthField = FieldOf(&Numbers::length);

// Version 2's attributes, after the name.
struct AttributeField {
  std::size_t at;  // from the name's end
  std::size_t size;
};
constexpr AttributeField kSeconds{0, 8}, kNanoseconds{8, 4}, kMode{12, 4};

std::uint64_t Get(std::span<const std::byte> in, const Field& field) {
  return Get(in, field.at, field.size);
}

Numbers Read(std::span<const std::byte> bytes) {
  Numbers numbers;
  for (const Field& field : kFields) numbers.*field.number = Get(bytes, field);
  return numbers;
}

// What a header of this layout, file, name and version holds, H bytes long: the numbers
// it is made of and those that follow from them.
Numbers NumbersOf(const RecoveryLayout& layout, std::int64_t file, std::size_t nameLength,
                  std::uint64_t version, std::size_t headerLength) {
  const RecoveryLayout::Parameters& p = layout.Params();
  Numbers n;
  n.version = version;
  n.length = headerLength;
  n.polynomial = kPolynomial;
  n.matrix = kCauchy;
  n.source = p.sourceLength;
  n.piece = p.pieceLength;
  n.rows = p.parityRows;
  n.groups = p.groups;
  n.cellWidth = p.cellWidth;
  n.perFile = p.cellsPerFile;
  n.file = static_cast<std::uint64_t>(file);
  n.nameLength = nameLength;
  n.pieces = static_cast<std::uint64_t>(layout.DataPieces());
  n.width = layout.GroupWidth();
  n.stripes = layout.Stripes();
  n.files = static_cast<std::uint64_t>(layout.Files());
  n.cells = layout.Cells();
  n.fileCells = layout.CellCount(file);
  n.payloadAt = layout.PayloadStart(file, headerLength);
  n.payload = layout.PayloadLength(file);
  n.record = layout.RecordSize();
  return n;
}

}  // namespace

std::vector<std::byte> RecoveryHeader::Serialize() const {
  const auto layout = RecoveryLayout::Of(parameters);
  if (!layout || file < 0 || file >= layout->Files() || name.size() > kMaxNameLength ||
      (attributes && !attributes->Valid()))
    throw std::invalid_argument("no such recovery header");
  const std::size_t length = Length();
  std::vector<std::byte> out(length);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  const Numbers numbers = NumbersOf(*layout, file, name.size(), attributes ? kVersion : 1, length);
  for (const Field& field : kFields) Put(out, field.at, numbers.*field.number, field.size);
  std::memcpy(&out[kAtSetId], setId.data(), setId.size());
  std::memcpy(&out[kAtName], name.data(), name.size());
  std::size_t body = kAtName + name.size();
  if (attributes) {
    Put(out, body + kSeconds.at, static_cast<std::uint64_t>(attributes->seconds), kSeconds.size);
    Put(out, body + kNanoseconds.at, attributes->nanoseconds, kNanoseconds.size);
    Put(out, body + kMode.at, attributes->mode, kMode.size);
    body += kAttributesLength;
  }
  Put(out, body, Crc64::Of(std::span(out).first(body)), 8);
  return out;
}

std::optional<RecoveryHeader> RecoveryHeader::Parse(std::span<const std::byte> bytes,
                                                    Problem* problem) {
  Problem ignored;
  Problem& why = problem != nullptr ? *problem : ignored;
  if (bytes.size() < kLengthField.at + kLengthField.size ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    why = Problem::NotRecovery;
    return std::nullopt;
  }
  const std::uint64_t version = Get(bytes, kVersionField);
  if (version > RecoveryHeader::kVersion) {
    why = Problem::NewerVersion;
    return std::nullopt;
  }
  why = Problem::Damaged;
  const std::uint64_t length = Get(bytes, kLengthField);
  // Everything but the name: version 2 carries the attributes after it.
  const std::size_t fixed = kFixedLength + (version == 2 ? kAttributesLength : 0);
  if (version < 1 || length < fixed || length - fixed > kMaxNameLength || length > bytes.size())
    return std::nullopt;
  const std::size_t body = static_cast<std::size_t>(length) - 8;
  if (Crc64::Of(bytes.first(body)) != Get(bytes, body, 8)) return std::nullopt;

  const Numbers stored = Read(bytes);
  RecoveryHeader header;
  header.parameters = {stored.source, stored.piece,     static_cast<std::uint32_t>(stored.rows),
                       stored.groups, stored.cellWidth, stored.perFile};
  const auto layout = RecoveryLayout::Of(header.parameters);
  if (!layout || stored.file >= static_cast<std::uint64_t>(layout->Files())) return std::nullopt;
  header.file = static_cast<std::int64_t>(stored.file);
  std::memcpy(header.setId.data(), &bytes[kAtSetId], header.setId.size());
  header.name.assign(reinterpret_cast<const char*>(&bytes[kAtName]), length - fixed);
  if (version == 2) {
    const std::size_t at = kAtName + header.name.size();
    header.attributes = FileAttributes{
        static_cast<std::int64_t>(Get(bytes, at + kSeconds.at, kSeconds.size)),
        static_cast<std::uint32_t>(Get(bytes, at + kNanoseconds.at, kNanoseconds.size)),
        static_cast<std::uint32_t>(Get(bytes, at + kMode.at, kMode.size))};
    if (!header.attributes->Valid()) return std::nullopt;
  }
  // The field polynomial, the matrix, the reserved bytes, the name's length and every
  // derived number must be what this layout, file and name make.
  if (stored != NumbersOf(*layout, header.file, header.name.size(), version,
                          static_cast<std::size_t>(length)))
    return std::nullopt;
  // G, W and K follow from S, L, N and H as a split plans them: a header with any other
  // layout no split wrote, and one with cells of a few bytes would cost a read per cell.
  try {
    if (RecoveryLayout::Plan(header.parameters.sourceLength, header.parameters.pieceLength,
                             header.parameters.parityRows, static_cast<std::size_t>(length))
            .Params() != header.parameters)
      return std::nullopt;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  why = Problem::None;
  return header;
}

bool RecoveryHeader::SameSet(const RecoveryHeader& other) const {
  return parameters == other.parameters && setId == other.setId && name == other.name &&
         attributes == other.attributes;
}

}  // namespace tesmarin
