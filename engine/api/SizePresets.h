#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/api/Tr.h"

namespace tesmarin {

// Piece sizes that fit common media and limits, each the largest whole number of
// kilobytes whose piece fits its medium with the medium's own overhead, as
// tools/presets.sh derives them (README.md shows how): FAT32's largest file, 4 GiB less
// one byte; one piece in a disc image with its filesystem (ISO 9660, Joliet, Rock Ridge,
// UDF) on a CD-R of 80 minutes, a DVD±R and a BD-R of 25 GB; one piece in a mail of
// 25 MB and of 10 MB, in base64 with its headers. The window's size menu shows them by
// their labels, the command line takes them by their names: both from here.
struct SizePreset {
  // As the command line takes it, in every language: "fat32".
  const char* name;
  // As the window's menu shows it, Chinese as the catalogue knows it: the menu shows its
  // translation.
  const char* label;
  std::uint64_t kilobytes;
};

inline constexpr std::array<SizePreset, 6> kSizePresets = {{
    {"fat32", N_("FAT32 最大文件"), 4194303},
    {"cd", "CD 700 MB", 719152},
    {"dvd", "DVD 4.7 GB", 4589360},
    {"bd", "BD 25 GB", 24437936},
    {"mail25", N_("电子邮件 25 MB"), 17828},
    {"mail10", N_("电子邮件 10 MB"), 7123},
}};

// The preset of that name (exactly, in lower case), or nullptr.
constexpr const SizePreset* FindSizePreset(std::string_view name) {
  for (const SizePreset& preset : kSizePresets)
    if (name == preset.name) return &preset;
  return nullptr;
}

}  // namespace tesmarin
