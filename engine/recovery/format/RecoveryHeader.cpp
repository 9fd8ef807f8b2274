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

// The fields after the magic, at their offsets, as the table in the header file has them.
struct Field {
  std::size_t at;
  std::size_t size;
};
constexpr Field kAtVersion{8, 2}, kAtLength{10, 2}, kAtField{12, 2}, kAtMatrix{14, 2},
    kAtSetId{16, 16}, kAtSource{32, 8}, kAtPiece{40, 8}, kAtPieces{48, 8}, kAtRows{56, 2},
    kAtWidth{58, 2}, kAtReserved{60, 4}, kAtGroups{64, 8}, kAtCellWidth{72, 8}, kAtStripes{80, 8},
    kAtPerFile{88, 8}, kAtFiles{96, 8}, kAtCells{104, 8}, kAtFile{112, 8}, kAtFileCells{120, 8},
    kAtPayloadAt{128, 8}, kAtPayload{136, 8}, kAtRecord{144, 8}, kAtNameLength{152, 2};
constexpr std::size_t kAtName = 154;

// The numbers that follow from the layout, in the order of their fields.
struct Derived {
  std::uint64_t pieces, width, stripes, files, cells, fileCells, payloadAt, payload, record;
  bool operator==(const Derived&) const = default;
};

Derived DerivedOf(const RecoveryLayout& layout, std::int64_t file, std::size_t headerLength) {
  const std::uint64_t fileCells = layout.CellCount(file);
  return {static_cast<std::uint64_t>(layout.DataPieces()),
          layout.GroupWidth(),
          layout.Stripes(),
          static_cast<std::uint64_t>(layout.Files()),
          layout.Cells(),
          fileCells,
          headerLength + fileCells * layout.RecordSize(),
          layout.PayloadLength(file),
          layout.RecordSize()};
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
  Put(out, kAtVersion.at, attributes ? kVersion : 1, kAtVersion.size);
  Put(out, kAtLength.at, length, kAtLength.size);
  Put(out, kAtField.at, kPolynomial, kAtField.size);
  Put(out, kAtMatrix.at, kCauchy, kAtMatrix.size);
  std::memcpy(&out[kAtSetId.at], setId.data(), setId.size());
  Put(out, kAtSource.at, parameters.sourceLength, kAtSource.size);
  Put(out, kAtPiece.at, parameters.pieceLength, kAtPiece.size);
  Put(out, kAtRows.at, parameters.parityRows, kAtRows.size);
  Put(out, kAtGroups.at, parameters.groups, kAtGroups.size);
  Put(out, kAtCellWidth.at, parameters.cellWidth, kAtCellWidth.size);
  Put(out, kAtPerFile.at, parameters.cellsPerFile, kAtPerFile.size);
  Put(out, kAtFile.at, static_cast<std::uint64_t>(file), kAtFile.size);
  const Derived d = DerivedOf(*layout, file, length);
  Put(out, kAtPieces.at, d.pieces, kAtPieces.size);
  Put(out, kAtWidth.at, d.width, kAtWidth.size);
  Put(out, kAtStripes.at, d.stripes, kAtStripes.size);
  Put(out, kAtFiles.at, d.files, kAtFiles.size);
  Put(out, kAtCells.at, d.cells, kAtCells.size);
  Put(out, kAtFileCells.at, d.fileCells, kAtFileCells.size);
  Put(out, kAtPayloadAt.at, d.payloadAt, kAtPayloadAt.size);
  Put(out, kAtPayload.at, d.payload, kAtPayload.size);
  Put(out, kAtRecord.at, d.record, kAtRecord.size);
  Put(out, kAtNameLength.at, name.size(), kAtNameLength.size);
  std::memcpy(&out[kAtName], name.data(), name.size());
  std::size_t body = kAtName + name.size();
  if (attributes) {
    Put(out, body, static_cast<std::uint64_t>(attributes->seconds), 8);
    Put(out, body + 8, attributes->nanoseconds, 4);
    Put(out, body + 12, attributes->mode, 4);
    body += kAttributesLength;
  }
  Put(out, body, Crc64::Of(std::span(out).first(body)), 8);
  return out;
}

std::optional<RecoveryHeader> RecoveryHeader::Parse(std::span<const std::byte> bytes,
                                                    Problem* problem) {
  Problem ignored;
  Problem& why = problem != nullptr ? *problem : ignored;
  if (bytes.size() < kAtLength.at + kAtLength.size ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    why = Problem::NotRecovery;
    return std::nullopt;
  }
  const std::uint64_t version = Get(bytes, kAtVersion.at, kAtVersion.size);
  if (version > RecoveryHeader::kVersion) {
    why = Problem::NewerVersion;
    return std::nullopt;
  }
  why = Problem::Damaged;
  const std::uint64_t length = Get(bytes, kAtLength.at, kAtLength.size);
  // Everything but the name: version 2 carries the attributes after it.
  const std::size_t fixed = kFixedLength + (version == 2 ? kAttributesLength : 0);
  if (version < 1 || length < fixed || length - fixed > kMaxNameLength || length > bytes.size())
    return std::nullopt;
  const std::size_t body = static_cast<std::size_t>(length) - 8;
  if (Crc64::Of(bytes.first(body)) != Get(bytes, body, 8)) return std::nullopt;
  if (Get(bytes, kAtNameLength.at, kAtNameLength.size) != length - fixed ||
      Get(bytes, kAtField.at, kAtField.size) != kPolynomial ||
      Get(bytes, kAtMatrix.at, kAtMatrix.size) != kCauchy ||
      Get(bytes, kAtReserved.at, kAtReserved.size) != 0)
    return std::nullopt;

  RecoveryHeader header;
  header.parameters.sourceLength = Get(bytes, kAtSource.at, kAtSource.size);
  header.parameters.pieceLength = Get(bytes, kAtPiece.at, kAtPiece.size);
  header.parameters.parityRows = static_cast<std::uint32_t>(Get(bytes, kAtRows.at, kAtRows.size));
  header.parameters.groups = Get(bytes, kAtGroups.at, kAtGroups.size);
  header.parameters.cellWidth = Get(bytes, kAtCellWidth.at, kAtCellWidth.size);
  header.parameters.cellsPerFile = Get(bytes, kAtPerFile.at, kAtPerFile.size);
  const auto layout = RecoveryLayout::Of(header.parameters);
  if (!layout) return std::nullopt;
  const std::uint64_t file = Get(bytes, kAtFile.at, kAtFile.size);
  if (file >= static_cast<std::uint64_t>(layout->Files())) return std::nullopt;
  header.file = static_cast<std::int64_t>(file);
  std::memcpy(header.setId.data(), &bytes[kAtSetId.at], header.setId.size());
  header.name.assign(reinterpret_cast<const char*>(&bytes[kAtName]), length - fixed);
  if (version == 2) {
    const std::size_t at = kAtName + header.name.size();
    header.attributes = FileAttributes{static_cast<std::int64_t>(Get(bytes, at, 8)),
                                       static_cast<std::uint32_t>(Get(bytes, at + 8, 4)),
                                       static_cast<std::uint32_t>(Get(bytes, at + 12, 4))};
    if (!header.attributes->Valid()) return std::nullopt;
  }

  const Derived stored{Get(bytes, kAtPieces.at, kAtPieces.size),
                       Get(bytes, kAtWidth.at, kAtWidth.size),
                       Get(bytes, kAtStripes.at, kAtStripes.size),
                       Get(bytes, kAtFiles.at, kAtFiles.size),
                       Get(bytes, kAtCells.at, kAtCells.size),
                       Get(bytes, kAtFileCells.at, kAtFileCells.size),
                       Get(bytes, kAtPayloadAt.at, kAtPayloadAt.size),
                       Get(bytes, kAtPayload.at, kAtPayload.size),
                       Get(bytes, kAtRecord.at, kAtRecord.size)};
  if (stored != DerivedOf(*layout, header.file, static_cast<std::size_t>(length)))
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
