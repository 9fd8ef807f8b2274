#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// An open or a save dialog, or one that chooses a folder, that keeps its file name and its
// filter between uses. The
// filter stays in its text form ("dp0 files(*.dp0)|*.dp0", or a bare extension such as
// ".avi" for the save dialog) and becomes Qt's form only when the dialog is shown. Each
// use shows a fresh QFileDialog seeded with the name and the filter, so nothing typed
// into an earlier one lingers.
class FileDialog : public QObject {
  Q_OBJECT

 public:
  enum class Kind {
    Open,
    Save,
    Folder,  // an existing folder; its path is the file name
  };

  // name is the object name of this dialog and of each QFileDialog it shows.
  FileDialog(Kind kind, const QString& name, QWidget* owner);

  void SetFilter(const QString& filter) { filter_ = filter; }
  // The name the dialog offers when shown: a full path, or a bare name in the folder
  // where the last dialog was confirmed.
  const QString& FileName() const { return fileName_; }
  void SetFileName(const QString& fileName) { fileName_ = fileName; }
  // The folder the dialog shows first, unless the file name is a full path; empty: where
  // Qt's dialog opens by default, or the last confirmed folder for a bare name.
  const QString& Directory() const { return directory_; }
  void SetDirectory(const QString& folder) { directory_ = folder; }

  // Shows the dialog, application-modal. On confirmation the file name becomes the full
  // path chosen, exactly as chosen (no extension is added), and the answer is true. A
  // cancel answers false and changes nothing. A save dialog asks before it confirms the
  // name of a file that exists.
  bool Execute();
  // Asks, as the save dialog itself asks about the name it returns, whether the file at
  // path may be replaced, with its No for Enter: for a name that did not come from the
  // dialog as it stands (the chosen one with an extension added, a name typed by hand).
  bool ConfirmReplace(const QString& path);

  // The text form as Qt's name filters. Pairs of description and pattern separated by
  // "|" give "description (patterns)", keeping a description that already shows its
  // pattern in parentheses; a text without "|" is a bare pattern, and a bare extension
  // ".avi" means "*.avi". "*.*" means every file, with or without a dot, so it becomes
  // "*"; ";" between patterns becomes a blank.
  static QStringList QtFilters(const QString& textForm);

 private:
  // Inside the screen, centred across and a third down (ScreenFit).
  void Place(QDialog& dialog) const;

  Kind kind_;
  QWidget* owner_;
  QString filter_;
  QString fileName_;
  QString directory_;
};
