#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "engine/api/Tr.h"

class QAction;
class QLineEdit;
class QMenu;
class QWidget;
class WindowNotices;

// The size field's menu: piece sizes that fit common media and limits, in kilobytes, and
// a size chosen by the number of pieces wanted. A choice only fills the size field; the
// split then reads it as if it had been typed.
class SizePresets {
 public:
  struct Preset {
    const char* name;
    std::uint64_t kilobytes;
  };
  // Each the largest whole number of kilobytes whose piece fits its medium with the
  // medium's own overhead, as tools/presets.sh derives them (README.md shows how): FAT32's
  // largest file, 4 GiB less one byte; one piece in a disc image with its filesystem
  // (ISO 9660, Joliet, Rock Ridge, UDF) on a CD-R of 80 minutes, a DVD±R and a BD-R of
  // 25 GB; one piece in a mail of 25 MB and of 10 MB, in base64 with its headers.
  static constexpr std::array<Preset, 6> kPresets = {{
      {tesmarin::N_("FAT32 最大文件"), 4194303},
      {"CD 700 MB", 719152},
      {"DVD 4.7 GB", 4589360},
      {"BD 25 GB", 24437936},
      {tesmarin::N_("电子邮件 25 MB"), 17828},
      {tesmarin::N_("电子邮件 10 MB"), 7123},
  }};
  // Chinese, as the catalogue knows it: the menu shows its translation.
  static constexpr const char* kByNumber = tesmarin::N_("按块数…");

  // source and size are the split page's fields; notices speaks for it.
  SizePresets(QLineEdit* source, QLineEdit* size, WindowNotices& notices);

  // The menu, each preset showing its value, then "按块数…".
  QMenu* Menu(QWidget* parent) const;
  // What a choice in the menu does.
  void Choose(const QAction* action);

 private:
  // Asks how many pieces the file in the source field should make, and fills the size
  // field with the fewest kilobytes that make no more.
  void ByNumber();

  QLineEdit* source_;
  QLineEdit* size_;
  WindowNotices& notices_;
};
