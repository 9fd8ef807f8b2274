#pragma once

#include <QKeySequence>
#include <QPixmap>
#include <QStyle>
#include <QWidget>
#include <functional>
#include <memory>

#include "DesignGeometry.h"
#include "RunControl.h"
#include "RunTitle.h"
#include "SetLook.h"
#include "SetWatch.h"
#include "WindowNotices.h"
#include "engine/api/Outcome.h"

class BevelPanel;
class BusyLook;
class ContactLabel;
class ElidedLabel;
class FileDialog;
class FocusSelection;
class OutputName;
class PieceBrowser;
class ProgressStrip;
class QAction;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTabWidget;
class QToolButton;
class RecoveryChoice;
class RepairOffer;
class SizePresets;

// The program's one window: the split page, the join page and the About page. Its click
// handlers hand the fields' texts to the engine; RunControl runs it on a worker thread
// while the window shows the progress and offers to cancel.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, named as the window's design names them.
  QTabWidget* PageControl1;  // the three pages, with their tabs
  QWidget* TabSheet1;        // split
  QWidget* TabSheet2;        // join
  QWidget* TabSheet3;        // about
  QLabel* Label1;            // the split page's caption over Edit1
  QLabel* Label2;            // the caption over the piece size
  QLabel* Label3;            // "KB", the unit of the piece size
  QLabel* Label4;            // the join page's caption over Edit3
  QLabel* Label5;            // the caption over Edit4
  QLabel* Label6;            // the About page's copyright line
  QLabel* Label7;            // the contact address: a click writes to it, its menu copies it
  QLineEdit* Edit1;          // the file to split
  QLineEdit* Edit2;          // the piece size in kilobytes
  QLineEdit* Edit3;          // the piece to join
  QLineEdit* Edit4;          // the file the join writes
  QToolButton* Spbut;        // chooses the file to split (Ctrl+O on the split page)
  QToolButton* Split;        // starts the split
  QToolButton* jbut;         // chooses the piece to join (Ctrl+O on the join page)
  QToolButton* jsave;        // chooses the file the join writes (Ctrl+S on the join page)
  QPushButton* joinbut;      // starts the join
  BevelPanel* Panel1;        // the About page's bevelled panel that holds its labels
  QLabel* ProgramIcon;       // the program's picture
  QLabel* ProductName;       // "Tesmarin" in a Kai font, bold and underlined
  QLabel* Version;           // "v" and the version number
  QLabel* Copyright;         // "版权", before the copyright line
  QLabel* Comments;          // "联系", beside the contact address
  FileDialog* OpenDialog1;   // shown by Spbut and jbut
  FileDialog* SaveDialog1;   // shown by jsave

  // The split page's choices beyond the file and the size, each in room the page left
  // free, and the join page's line about its set.
  QToolButton* SizeBut;         // "预设": a menu of piece sizes for Edit2
  QLabel* FolderLabel;          // "保存到：", the caption of FolderEdit
  QLineEdit* FolderEdit;        // the folder the pieces go to; empty: beside the source
  QToolButton* FolderBut;       // chooses that folder
  QCheckBox* ChecksumBox;       // also write the checksum list NAME.dp.sha256
  QLabel* RecoveryLabel;        // "容许丢失：", the caption of RecoveryBox
  RecoveryChoice* RecoveryBox;  // how many pieces may be lost: the recovery pieces to write
  QCheckBox* VerifyWrittenBox;  // read every file written back from its medium
  QPushButton* RepairBut;       // repairs Edit3's set in place; shown when it can be rebuilt
  ElidedLabel* SetSummary;      // the set that Edit3's piece belongs to, in one line
  FileDialog* FolderDialog;     // shown by FolderBut

  // Shown in place of the start button and under the fields while a copy runs.
  QPushButton* SplitCancel;
  QPushButton* JoinCancel;
  ProgressStrip* SplitProgress;
  ProgressStrip* JoinProgress;

  // Event handlers.
  void SplitClick();
  void joinbutClick();
  void RepairButClick();
  void SpbutClick();
  void jbutClick();
  void jsaveClick();
  void Label7Click();
  void FolderButClick();
  void SizeButChoose(QAction* action);
  // Opens a file from outside the window, given on the command line or dropped onto the
  // window: a piece on the join page, anything else on the split page. Of several paths
  // the first counts, and the user is told that the others were left out.
  void OpenFiles(const QStringList& paths);
  // Answers whether the size field may receive the key (DigitsOnlyFilter::Accepts).
  bool Edit2KeyPress(const QKeyEvent& key);
  void TabSheet1Show();
  void TabSheet2Show();

  // Asks the running split or join to stop; the user is then told "已取消！".
  void CancelOperation();
  // From a start button's click until the operation has ended and told the user.
  bool OperationRunning() const { return run_.Running(); }
  // The parts that run on threads of their own, and the watch on the disk, for tests
  // that hold them at a known point or wait until they have said all.
  RunControl& Runs() { return run_; }
  SetLook& Looks() { return look_; }
  SetWatch& Watch() { return watch_; }

  // The program's icon, from the resources.
  static QPixmap ProgramPicture();
  // The contact address on the About page.
  static QString ContactAddress();

  // Draws the user's attention to the window (QApplication::alert); a test may watch it.
  std::function<void(QWidget*)> Alert;

 protected:
  // A page that comes to the front.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildSplitPage();
  void BuildSplitChoices();
  void BuildJoinPage();
  void BuildAboutPage();
  void BuildTabOrder();
  // A tool button that shows the theme's icon of that name, or else the style's.
  QToolButton* SpeedButton(QWidget* page, const char* name, const QString& hint,
                           const char* themeIcon, QStyle::StandardPixmap styleIcon,
                           const QKeySequence& key = QKeySequence());
  QPushButton* CancelButton(QWidget* page, const char* name);
  QLineEdit* Field(QWidget* page, const char* name);

  void PageChanged(int index);
  // changesSet: the run rewrites pieces, so that the join page's line is out of date
  // once it is over.
  void StartOperation(QWidget* page, RunControl::Work work, bool changesSet = false);
  void SetBusyLook(bool busy);
  void OperationFinished(const tesmarin::Outcome& outcome);

  // Runs a handler's body; an error that escapes it is shown in the error box.
  template <class Body>
  void Guarded(Body body);

  DesignGeometry geometry_;
  WindowNotices notices_;
  RunControl run_;
  RunTitle title_;
  SetLook look_;
  SetWatch watch_;
  // The page whose operation runs; its start button gives way to a cancel button.
  QWidget* busyPage_ = nullptr;
  bool changesSet_ = false;
  std::unique_ptr<BusyLook> busy_;
  std::unique_ptr<RepairOffer> repair_;
  bool closing_ = false;
  QShortcut* cancelKey_ = nullptr;
  std::unique_ptr<SizePresets> presets_;
  std::unique_ptr<PieceBrowser> pieceBrowser_;
  FocusSelection* selection_ = nullptr;
  OutputName* output_ = nullptr;
  ContactLabel* contact_ = nullptr;
};
