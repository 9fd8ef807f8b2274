#include "PieceBrowser.h"

#include <QFileInfo>

#include "FileDialog.h"
#include "PieceName.h"

PieceBrowser::PieceBrowser(FileDialog& dialog, const QString& filter, const QString& all)
    : dialog_(dialog), filter_(filter), all_(all) {}

bool PieceBrowser::Execute() {
  const QString kept = dialog_.FileName();
  const bool piece = PieceName::Is(kept);
  if (!piece) dialog_.SetFileName(QString());
  // A piece shows its own folder; otherwise the folder of the last piece, or before any,
  // the folder the dialog was last in.
  QString folder;
  if (!piece)
    folder = !folder_.isEmpty() || kept.isEmpty() ? folder_ : QFileInfo(kept).absolutePath();
  dialog_.SetDirectory(folder);
  dialog_.SetFilter(filter_);
  const bool chosen = dialog_.Execute();
  dialog_.SetFilter(all_);
  dialog_.SetDirectory(QString());
  if (!chosen) {
    dialog_.SetFileName(kept);
    return false;
  }
  folder_ = QFileInfo(dialog_.FileName()).absolutePath();
  return true;
}
