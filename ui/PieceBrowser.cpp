#include "PieceBrowser.h"

#include <QDir>
#include <QFileInfo>

#include "FileDialog.h"
#include "PieceName.h"

PieceBrowser::PieceBrowser(FileDialog& dialog, const QString& filter, const QString& all)
    : dialog_(dialog), filter_(filter), all_(all) {}

bool PieceBrowser::Execute(const QString& field) {
  const QString kept = dialog_.FileName();
  const QFileInfo given(field);
  if (!field.isEmpty() && given.absoluteDir().exists()) {
    dialog_.SetDirectory(given.absolutePath());
    dialog_.SetFileName(PieceName::Is(field) ? given.fileName() : QString());
  } else {
    // A piece shows its own folder; otherwise the folder of the last piece, or before
    // any, the folder the dialog was last in.
    const bool piece = PieceName::Is(kept);
    if (!piece) dialog_.SetFileName(QString());
    QString folder;
    if (!piece)
      folder = !folder_.isEmpty() || kept.isEmpty() ? folder_ : QFileInfo(kept).absolutePath();
    dialog_.SetDirectory(folder);
  }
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
