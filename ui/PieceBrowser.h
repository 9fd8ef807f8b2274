#pragma once

#include <QString>

class FileDialog;

// The join page's use of the open dialog that it shares with the split page. It starts in
// the folder of the path in the join page's field, where that folder is there, else in
// the folder where a piece was last chosen; and it preselects a file only when that is a
// piece: the split's source, chosen last, is no answer to "which piece?".
class PieceBrowser {
 public:
  // filter: the dialog's filter while it shows pieces; all: the one it has otherwise.
  PieceBrowser(FileDialog& dialog, const QString& filter, const QString& all);

  // Shows the dialog, starting at field (Edit3); true, with the piece in the dialog's
  // FileName, once one is chosen. A cancel leaves the dialog's file name as it was.
  bool Execute(const QString& field);

 private:
  FileDialog& dialog_;
  QString filter_;
  QString all_;
  QString folder_;  // where the last piece was chosen
};
