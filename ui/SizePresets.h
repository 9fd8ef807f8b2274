#pragma once

#include <QString>

#include "engine/api/Tr.h"

class QAction;
class QLineEdit;
class QMenu;
class QWidget;
class WindowNotices;

// The size field's menu: piece sizes that fit common media and limits, in kilobytes
// (tesmarin::kSizePresets, which the command line takes by name), and a size chosen by
// the number of pieces wanted. A choice only fills the size field; the split then reads
// it as if it had been typed.
class SizePresets {
 public:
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
