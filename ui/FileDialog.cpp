/*
 * Shows modal file dialogs from remembered settings. Execute seeds a QFileDialog from kind_, the
 * filter as turned by QtFilters, directory_ and fileName_, and writes back fileName_ alone, on
 * acceptance. Callers set what they want offered before the call and read FileName after it.
 * ConfirmReplace stands apart and changes none of these settings.
 */
#include "FileDialog.h"

#include "ScreenFit.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

FileDialog::FileDialog(Kind kind, const QString& name, QWidget* owner)
    : QObject(owner), kind_(kind), owner_(owner) {
  setObjectName(name);
}

namespace {

QString QtPatterns(QString patterns) {
  patterns.replace(u';', u' ');
  QStringList list = patterns.split(u' ', Qt::SkipEmptyParts);
  for (QString& pattern : list) {
    if (pattern == QLatin1String("*.*"))
      pattern = QStringLiteral("*");
    else if (pattern.startsWith(u'.'))
      pattern.prepend(u'*');
  }
  return list.join(u' ');
}

}  // namespace

QStringList FileDialog::QtFilters(const QString& textForm) {
  QStringList filters;
  // An empty list makes Execute set no name filters at all.
  if (textForm.isEmpty()) return filters;
  const QStringList parts = textForm.split(u'|');
  if (parts.size() == 1) {
    filters << QtPatterns(parts[0]);
    return filters;
  }
  // Takes the parts in pairs; a last part without a partner is dropped. "All (*.*)|*.*" already
  // ends with its pattern, which is swapped to give "All (*)", while "All|*.*" has the pattern
  // appended and gives the same.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    const QString shown = u'(' + parts[i + 1] + u')';
    const QString qtShown = u'(' + QtPatterns(parts[i + 1]) + u')';
    if (description.endsWith(shown))
      description.replace(description.size() - shown.size(), shown.size(), qtShown);
    else
      description += u' ' + qtShown;
    filters << description;
  }
  return filters;
}

bool FileDialog::Execute() {
  QFileDialog dialog(owner_);
  dialog.setObjectName(objectName());
  dialog.setAcceptMode(kind_ == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (kind_ == Kind::Folder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else {
    // No check that the chosen file exists, no default extension: the name comes back
    // exactly as the user chose it. A save dialog asks before it returns the name of a
    // file that exists, in the platform's own words.
    dialog.setFileMode(QFileDialog::AnyFile);
  }
  const QStringList filters = QtFilters(filter_);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // The folder first: a bare file name is looked for in it.
  if (!directory_.isEmpty()) dialog.setDirectory(directory_);
  if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
  dialog.setWindowModality(Qt::ApplicationModal);
  Place(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  fileName_ = chosen.first();
  return true;
}

bool FileDialog::ConfirmReplace(const QString& path) {
  // The title and the question use QFileDialog's translation context, so Qt's own translations
  // serve them where loaded.
  QMessageBox ask(QMessageBox::Warning, QFileDialog::tr("Save As"),
                  QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                      .arg(QFileInfo(path).fileName()),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  ask.setObjectName(QStringLiteral("ReplaceQuestion"));
  ask.setDefaultButton(QMessageBox::No);
  ask.setWindowModality(Qt::ApplicationModal);
  // Closing the box without choosing a button counts as a no.
  return ask.exec() == QMessageBox::Yes;
}

void FileDialog::Place(QDialog& dialog) const {
  ScreenFit::Place(dialog);
}
