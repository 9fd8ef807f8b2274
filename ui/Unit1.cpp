// The main window, TForm1: it builds the split, join and About pages with their
// controls at their designed places (DesignGeometry), in the order Tab visits them, and
// holds their handlers. Each handler is a few lines that hand the fields to the class
// that does the job: the engine, through RunControl, which runs a split or join on a
// worker thread while BusyLook shows its progress; OutputName for the join's offered
// output; FileDialog and PieceBrowser for the browse buttons; FileDrop and ArrivingFile
// for files from outside; DigitsOnlyFilter for the size field's keys; ContactLabel for
// the contact address; SetLook and SetWatch for the join page's line about the set.
// Every handler runs Guarded: nothing thrown crosses Qt's event loop.
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "ArrivingFile.h"
#include "BevelPanel.h"
#include "BusyLook.h"
#include "ContactLabel.h"
#include "DigitsOnlyFilter.h"
#include "ElidedLabel.h"
#include "FileDialog.h"
#include "FileDrop.h"
#include "FocusSelection.h"
#include "FreeName.h"
#include "HintTimingStyle.h"
#include "LocalPath.h"
#include "OutputName.h"
#include "PieceBrowser.h"
#include "ProgressStrip.h"
#include "RecoveryChoice.h"
#include "RepairOffer.h"
#include "ScreenPlacement.h"
#include "SizePresets.h"
#include "TrQ.h"
#include "config-tesmarin.h"
#include "engine/api/Engine.h"
#include "engine/api/ErrorText.h"
#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"

namespace {

constexpr int kClientWidth = 414;
constexpr int kClientHeight = 178;
// Where the window's frame opens, if it fits there.
constexpr QPoint kDesignedPlace(331, 297);

// The browse buttons' keys: the split page and the join page each have one button for
// the file to read, and the join page one for the file to write.
const QKeySequence kBrowseKey(Qt::CTRL | Qt::Key_O);
const QKeySequence kOutputKey(Qt::CTRL | Qt::Key_S);

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      geometry_(DesignGeometry::SansSerif(11)),
      run_(notices_),
      title_(this, [this](QWidget* window) {
        if (Alert) Alert(window);
      }) {
  Alert = [](QWidget* window) { QApplication::alert(window); };
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Tesmarin"));
  setWindowIcon(ProgramPicture());
  setFont(DesignGeometry::SansSerif(11));
  setFixedSize(geometry_.Scaled(0, 0, kClientWidth, kClientHeight).size());
  // The designed place is not scaled: it is in the screen's device-independent pixels.
  new ScreenPlacement(this, kDesignedPlace);

  selection_ = new FocusSelection(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  geometry_.Place(PageControl1, 0, 0, kClientWidth, kClientHeight);
  TabSheet1 = new QWidget();
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet2 = new QWidget();
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  TabSheet3 = new QWidget();
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  PageControl1->addTab(TabSheet1, TrQ("分割"));
  PageControl1->addTab(TabSheet2, TrQ("合并"));
  PageControl1->addTab(TabSheet3, TrQ("关于"));
  BuildSplitPage();
  BuildSplitChoices();
  BuildJoinPage();
  BuildAboutPage();
  BuildTabOrder();

  OpenDialog1 = new FileDialog(FileDialog::Kind::Open, QStringLiteral("OpenDialog1"), this);
  SaveDialog1 = new FileDialog(FileDialog::Kind::Save, QStringLiteral("SaveDialog1"), this);
  FolderDialog = new FileDialog(FileDialog::Kind::Folder, QStringLiteral("FolderDialog"), this);
  // The filters keep their form, "description(patterns)|patterns"; only the description
  // is a text (English from the start).
  pieceBrowser_ = std::make_unique<PieceBrowser>(*OpenDialog1,
                                                 TrQ("dp0 files") + QStringLiteral("(*.dp0)|*.dp0"),
                                                 TrQ("all files") + QStringLiteral("(*.*)|*.*"));

  // The window opens on the join page with the focus on the page tabs.
  PageControl1->setCurrentWidget(TabSheet2);
  PageControl1->setFocus();
  connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageChanged);

  cancelKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  cancelKey_->setEnabled(false);
  connect(cancelKey_, &QShortcut::activated, this, &TForm1::CancelOperation);

  busy_ = std::make_unique<BusyLook>(
      this, PageControl1->tabBar(),
      QList<QWidget*>{Edit1, Edit2, Edit3, Edit4, Spbut, Split, jbut, jsave, joinbut, SizeBut,
                      FolderEdit, FolderBut, ChecksumBox, RecoveryBox, VerifyWrittenBox, RepairBut},
      QList<QWidget*>{SetSummary, RecoveryLabel, RecoveryBox, VerifyWrittenBox}, title_);
  connect(&notices_, &WindowNotices::progressed, this,
          [this](qulonglong done, qulonglong total, qlonglong) { busy_->Progress(done, total); });
  connect(&run_, &RunControl::busyChanged, this, &TForm1::SetBusyLook);
  connect(&run_, &RunControl::finished, this, &TForm1::OperationFinished);
  // Every box of a run wants the user: the question, and the box that ends the run. A
  // box while the run looks busy is its end (questions come before the busy look).
  connect(&notices_, &WindowNotices::boxOpening, this, [this] {
    busy_->Ended();
    title_.NeedsUser();
  });

  // The join page's line about the set follows Edit3, however its text comes, and the
  // set on the disk, where pieces may come and go while the window is open; a run's own
  // changes are looked at once it is over.
  connect(Edit3, &QLineEdit::textChanged, this, [this](const QString& text) {
    Guarded([&] {
      look_.Look(text);
      watch_.Follow(text);
    });
  });
  connect(&watch_, &SetWatch::changed, this, [this] {
    if (!run_.Running()) Guarded([this] { look_.Look(Edit3->text()); });
  });
  connect(&look_, &SetLook::found, this,
          [this](const QString& verdict, const QString& details, bool rebuildable) {
            SetSummary->SetFullText(verdict, details);
            repair_->SetRebuildable(rebuildable);
          });
  output_ = new OutputName(Edit3, Edit4);

  auto* drop = new FileDrop(
      this, [this] { return !run_.Running(); },
      [this](const QStringList& files) { OpenFiles(files); });
  for (QLineEdit* field : {Edit1, Edit2, Edit3, Edit4, FolderEdit}) drop->Watch(field);
}

// A run still going when the window goes away is ended by run_ itself.
TForm1::~TForm1() = default;

QPixmap TForm1::ProgramPicture() {
  return QPixmap(QStringLiteral(":/tesmarin.xpm"));
}

QString TForm1::ContactAddress() {
  return QStringLiteral(TESMARIN_CONTACT);
}

// --- building the pages -----------------------------------------------------------------

QToolButton* TForm1::SpeedButton(QWidget* page, const char* name, const QString& hint,
                                 const char* themeIcon, QStyle::StandardPixmap styleIcon,
                                 const QKeySequence& key) {
  auto* button = new QToolButton(page);
  button->setObjectName(QLatin1String(name));
  // The desktop's own icon where its theme has one, so that the buttons look like the
  // rest of the desktop; else Qt's, which every style has.
  button->setIcon(QIcon::fromTheme(QLatin1String(themeIcon), style()->standardIcon(styleIcon)));
  button->setIconSize(geometry_.Scaled(0, 0, 16, 16).size());
  // Raised and never focused, labelled only by its icon and its tip. Its key, if any,
  // works only while its page is in front, since Qt ignores the shortcuts of hidden
  // buttons; the tip names it, as nothing else in the window does.
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRaise(false);
  button->setShortcut(key);
  button->setToolTip(
      key.isEmpty() ? hint
                    : QStringLiteral("%1 (%2)").arg(hint, key.toString(QKeySequence::NativeText)));
  button->setToolTipDuration(HintTimingStyle::kShownMs);
  return button;
}

QLineEdit* TForm1::Field(QWidget* page, const char* name) {
  auto* field = new QLineEdit(page);
  field->setObjectName(QLatin1String(name));
  selection_->Watch(field);
  return field;
}

QPushButton* TForm1::CancelButton(QWidget* page, const char* name) {
  auto* button = new QPushButton(TrQ("取消"), page);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(true);
  button->hide();
  connect(button, &QPushButton::clicked, this, &TForm1::CancelOperation);
  return button;
}

void TForm1::BuildSplitPage() {
  QWidget* page = TabSheet1;
  Label1 = new QLabel(TrQ("请指定你要分割的文件：      "), page);
  Label1->setObjectName(QStringLiteral("Label1"));
  geometry_.PlaceLabel(Label1, 16, 8, 150, 13);
  Edit1 = Field(page, "Edit1");
  geometry_.Place(Edit1, 16, 32, 345, 21);
  Spbut = SpeedButton(page, "Spbut", TrQ("打开要分割的文件"), "document-open",
                      QStyle::SP_DialogOpenButton, kBrowseKey);
  geometry_.Place(Spbut, 362, 31, 23, 22);
  connect(Spbut, &QToolButton::clicked, this, &TForm1::SpbutClick);

  Label2 = new QLabel(TrQ("文件大小："), page);
  Label2->setObjectName(QStringLiteral("Label2"));
  geometry_.PlaceLabel(Label2, 16, 72, 60, 13);
  Edit2 = Field(page, "Edit2");
  Edit2->setInputMethodHints(Qt::ImhDigitsOnly);
  new DigitsOnlyFilter(Edit2, [this](const QKeyEvent& key) { return Edit2KeyPress(key); });
  geometry_.Place(Edit2, 15, 95, 114, 21);
  Label3 = new QLabel(QStringLiteral("KB"), page);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setFont(DesignGeometry::SansSerif(13));
  geometry_.PlaceLabel(Label3, 142, 97, 17, 16);
  Split = SpeedButton(page, "Split", TrQ("开始分割"), "edit-cut", QStyle::SP_MediaPlay);
  geometry_.Place(Split, 179, 94, 23, 22);
  connect(Split, &QToolButton::clicked, this, &TForm1::SplitClick);
  // Enter in either field starts the split, as a click on Split does.
  connect(Edit1, &QLineEdit::returnPressed, this, &TForm1::SplitClick);
  connect(Edit2, &QLineEdit::returnPressed, this, &TForm1::SplitClick);

  SplitCancel = CancelButton(page, "SplitCancel");
  geometry_.Place(SplitCancel, 179, 94, 56, 22);
  SplitProgress = new ProgressStrip(page, QStringLiteral("SplitProgress"));
  SplitProgress->Place(geometry_.Scaled(16, 124, 186, 18), geometry_.Scaled(210, 124, 190, 18));
  page->installEventFilter(this);
}

void TForm1::BuildSplitChoices() {
  QWidget* page = TabSheet1;
  // The presets beside the size field's caption, ending where the field ends: the row of
  // the field itself has no room for them between the field and its unit.
  SizeBut = new QToolButton(page);
  SizeBut->setObjectName(QStringLiteral("SizeBut"));
  SizeBut->setText(TrQ("预设"));
  SizeBut->setToolTip(TrQ("常用的分割大小"));
  SizeBut->setToolTipDuration(HintTimingStyle::kShownMs);
  // Tab reaches it, and Space or Enter opens its menu.
  SizeBut->setFocusPolicy(Qt::StrongFocus);
  SizeBut->setPopupMode(QToolButton::InstantPopup);
  presets_ = std::make_unique<SizePresets>(Edit1, Edit2, notices_);
  SizeBut->setMenu(presets_->Menu(SizeBut));
  geometry_.Place(SizeBut, 80, 68, 49, 22);
  // Once the menu has closed: a choice may open a dialog of its own.
  connect(SizeBut, &QToolButton::triggered, this, &TForm1::SizeButChoose, Qt::QueuedConnection);

  // The pieces' folder on the same row, in the column of Edit1 and Spbut above it. Left
  // empty it says where the pieces go without it.
  FolderLabel = new QLabel(TrQ("保存到："), page);
  FolderLabel->setObjectName(QStringLiteral("FolderLabel"));
  geometry_.PlaceLabel(FolderLabel, 150, 72, 48, 13);
  FolderEdit = Field(page, "FolderEdit");
  FolderEdit->setPlaceholderText(TrQ("源文件所在的文件夹"));
  geometry_.Place(FolderEdit, 200, 68, 161, 21);
  FolderBut = SpeedButton(page, "FolderBut", TrQ("选择分割文件保存的文件夹"), "folder-open",
                          QStyle::SP_DirOpenIcon);
  // Without a key of its own, Tab reaches it.
  FolderBut->setFocusPolicy(Qt::StrongFocus);
  geometry_.Place(FolderBut, 362, 67, 23, 22);
  connect(FolderBut, &QToolButton::clicked, this, &TForm1::FolderButClick);
  connect(FolderEdit, &QLineEdit::returnPressed, this, &TForm1::SplitClick);

  // Right of the start button, past where the cancel button takes its place.
  ChecksumBox = new QCheckBox(TrQ("生成校验文件"), page);
  ChecksumBox->setObjectName(QStringLiteral("ChecksumBox"));
  ChecksumBox->setToolTip(
      TrQ("在分割文件旁另写一个校验文件（文件名.dp.sha256），可用 sha256sum -c 检查分割文件"));
  ChecksumBox->setToolTipDuration(HintTimingStyle::kShownMs);
  geometry_.Place(ChecksumBox, 250, 96, 135, 20);

  // Under it, in the row that the progress takes while a split runs.
  RecoveryLabel = new QLabel(TrQ("容许丢失："), page);
  RecoveryLabel->setObjectName(QStringLiteral("RecoveryLabel"));
  geometry_.PlaceLabel(RecoveryLabel, 250, 128, 60, 13);
  RecoveryBox = new RecoveryChoice(page);
  RecoveryLabel->setBuddy(RecoveryBox);
  geometry_.Place(RecoveryBox, 312, 124, 73, 21);

  // Left of it, in the same row: once the pieces are in place, read every file back from
  // the medium and compare it with what was written.
  VerifyWrittenBox = new QCheckBox(TrQ("写入后从磁盘读回校验"), page);
  VerifyWrittenBox->setObjectName(QStringLiteral("VerifyWrittenBox"));
  VerifyWrittenBox->setToolTip(TrQ("分割文件写好后，再从磁盘（如 U 盘）读回每个文件，与写入的比较："
                                   "容量虚标或有故障的 U 盘由此可知"));
  VerifyWrittenBox->setToolTipDuration(HintTimingStyle::kShownMs);
  geometry_.Place(VerifyWrittenBox, 16, 126, 190, 20);
}

void TForm1::BuildJoinPage() {
  QWidget* page = TabSheet2;
  Label4 = new QLabel(TrQ("打开要合并的文件："), page);
  Label4->setObjectName(QStringLiteral("Label4"));
  geometry_.PlaceLabel(Label4, 16, 8, 108, 13);
  Edit3 = Field(page, "Edit3");
  geometry_.Place(Edit3, 16, 32, 346, 21);
  jbut = SpeedButton(page, "jbut", TrQ("打开要合并的头文件"), "document-open",
                     QStyle::SP_DialogOpenButton, kBrowseKey);
  geometry_.Place(jbut, 363, 31, 23, 22);
  connect(jbut, &QToolButton::clicked, this, &TForm1::jbutClick);

  Label5 = new QLabel(TrQ("输出文件："), page);
  Label5->setObjectName(QStringLiteral("Label5"));
  geometry_.PlaceLabel(Label5, 17, 71, 60, 13);
  Edit4 = Field(page, "Edit4");
  geometry_.Place(Edit4, 15, 95, 348, 21);
  jsave = SpeedButton(page, "jsave", TrQ("选择合并后文件的路径"), "document-save-as",
                      QStyle::SP_DialogSaveButton, kOutputKey);
  geometry_.Place(jsave, 364, 95, 23, 22);
  connect(jsave, &QToolButton::clicked, this, &TForm1::jsaveClick);

  joinbut = new QPushButton(TrQ("合并"), page);
  joinbut->setObjectName(QStringLiteral("joinbut"));
  joinbut->setToolTip(TrQ("开始合并"));
  joinbut->setToolTipDuration(HintTimingStyle::kShownMs);
  joinbut->setAutoDefault(true);  // Enter presses it while it has the focus
  geometry_.Place(joinbut, 151, 121, 74, 25);
  connect(joinbut, &QPushButton::clicked, this, &TForm1::joinbutClick);
  // Enter in either field starts the join, as a click on joinbut does.
  connect(Edit3, &QLineEdit::returnPressed, this, &TForm1::joinbutClick);
  connect(Edit4, &QLineEdit::returnPressed, this, &TForm1::joinbutClick);

  // Left of the start button, where the progress shows while a run goes; only a set that
  // its recovery pieces can mend offers it.
  RepairBut = new QPushButton(TrQ("修复"), page);
  RepairBut->setObjectName(QStringLiteral("RepairBut"));
  RepairBut->setToolTip(TrQ("用恢复文件重建丢失或损坏的分割文件"));
  RepairBut->setToolTipDuration(HintTimingStyle::kShownMs);
  RepairBut->setAutoDefault(true);
  geometry_.Place(RepairBut, 71, 121, 74, 25);
  connect(RepairBut, &QPushButton::clicked, this, &TForm1::RepairButClick);
  repair_ = std::make_unique<RepairOffer>(RepairBut);

  JoinCancel = CancelButton(page, "JoinCancel");
  geometry_.Place(JoinCancel, 151, 121, 74, 25);
  JoinProgress = new ProgressStrip(page, QStringLiteral("JoinProgress"));
  JoinProgress->Place(geometry_.Scaled(15, 124, 130, 18), geometry_.Scaled(232, 124, 168, 18));
  // Where the progress's speed and time left show while a join runs, and the room around
  // them to the page's foot and edge: two lines about the set the join is to read, which
  // give way to the join's progress.
  SetSummary = new ElidedLabel(page);
  SetSummary->setObjectName(QStringLiteral("SetSummary"));
  SetSummary->setToolTipDuration(HintTimingStyle::kShownMs);
  geometry_.Place(SetSummary, 232, 121, 176, 28);
  page->installEventFilter(this);
}

void TForm1::BuildAboutPage() {
  Panel1 = new BevelPanel(TabSheet3);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // It takes the focus when the page comes to the front from inside a page, showing no
  // sign of it; Tab passes it by.
  Panel1->setFocusPolicy(Qt::ClickFocus);
  auto* fill = new QVBoxLayout(TabSheet3);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(Panel1);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setPixmap(ProgramPicture());
  ProgramIcon->setScaledContents(true);
  geometry_.Place(ProgramIcon, 8, 8, 65, 57);

  ProductName = new QLabel(QStringLiteral("Tesmarin"), Panel1);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  QFont kai = DesignGeometry::SansSerif(24, true);
  kai.setFamilies(
      {QStringLiteral("楷体_GB2312"), QStringLiteral("KaiTi"), QStringLiteral("AR PL UKai CN")});
  kai.setUnderline(true);
  ProductName->setFont(kai);
  geometry_.PlaceLabel(ProductName, 142, 16, 125, 24);

  Version = new QLabel(QStringLiteral("v" TESMARIN_VERSION), Panel1);
  Version->setObjectName(QStringLiteral("Version"));
  geometry_.PlaceLabel(Version, 146, 56, 45, 13);

  Copyright = new QLabel(TrQ("版权"), Panel1);
  Copyright->setObjectName(QStringLiteral("Copyright"));
  geometry_.PlaceLabel(Copyright, 21, 80, 44, 13);

  Label6 = new QLabel(QStringLiteral("© 2026 Tesmarin"), Panel1);
  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->setFont(DesignGeometry::SansSerif(13, true));
  geometry_.PlaceLabel(Label6, 98, 80, 132, 16);

  Comments = new QLabel(TrQ("联系"), Panel1);
  Comments->setObjectName(QStringLiteral("Comments"));
  Comments->setWordWrap(true);
  geometry_.PlaceLabel(Comments, 20, 112, 49, 13);

  Label7 = new QLabel(ContactAddress(), Panel1);
  Label7->setObjectName(QStringLiteral("Label7"));
  Label7->setFont(DesignGeometry::SansSerif(13, true));
  contact_ = new ContactLabel(Label7, [this] { Label7Click(); });
  geometry_.PlaceLabel(Label7, 99, 110, 154, 16);
}

void TForm1::BuildTabOrder() {
  // The page tabs, then the controls of the page in front as they are read: row by row,
  // left to right. The browse buttons and the split's start have keys of their own.
  const QList<QWidget*> order = {PageControl1, Edit1,       SizeBut,     FolderEdit,  FolderBut,
                                 Edit2,        SplitCancel, ChecksumBox, VerifyWrittenBox, RecoveryBox, Edit3,
                                 Edit4,        RepairBut,   joinbut,     JoinCancel,  Label7};
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

template <class Body>
void TForm1::Guarded(Body body) {
  try {
    body();
  } catch (...) {
    notices_.ErrorBox(QString::fromStdString(tesmarin::ErrorText::Of(std::current_exception())));
  }
}

// --- the start buttons ------------------------------------------------------------------

void TForm1::SplitClick() {
  Guarded([this] {
    if (run_.Running()) return;
    // The split works on the fields as they are now, whatever happens to them while it
    // waits for an answer or copies.
    tesmarin::SplitRequest request{LocalPath::Of(Edit1->text()), Edit2->text().toStdString(),
                                   LocalPath::Of(FolderEdit->text()), ChecksumBox->isChecked()};
    request.recovery = RecoveryBox->Count();
    request.verifyWritten = VerifyWrittenBox->isChecked();
    StartOperation(
        TabSheet1,
        [request](const tesmarin::RunContext& context) {
          return tesmarin::Engine::Split(request, context);
        },
        true);
  });
}

void TForm1::joinbutClick() {
  Guarded([this] {
    if (run_.Running()) return;
    output_->Refresh();
    // A file named by hand is asked about as the save dialog asks about the file it gives
    // back, and so is one that has changed since the user agreed to replace it (the last
    // join's result). No leaves everything as it was, the name ready to be changed.
    if (!output_->MayWrite()) {
      if (!SaveDialog1->ConfirmReplace(Edit4->text())) {
        Edit4->setFocus(Qt::OtherFocusReason);
        Edit4->selectAll();
        return;
      }
      output_->Agreed();
    }
    // The join writes exactly the file that Edit4 shows.
    StartOperation(TabSheet2, [request = tesmarin::JoinRequest{LocalPath::Of(Edit3->text()),
                                                               LocalPath::Of(Edit4->text())}](
                                  const tesmarin::RunContext& context) {
      return tesmarin::Engine::Join(request, context);
    });
  });
}

void TForm1::RepairButClick() {
  Guarded([this] {
    if (run_.Running()) return;
    StartOperation(
        TabSheet2,
        [request = tesmarin::RepairRequest{LocalPath::Of(Edit3->text())}](
            const tesmarin::RunContext& context) {
          return tesmarin::Engine::Repair(request, context);
        },
        true);
  });
}

// --- file choosing ----------------------------------------------------------------------

void TForm1::SpbutClick() {
  Guarded([this] {
    if (run_.Running()) return;
    // Where Edit1's file is, when its folder is there; else where the dialog was last.
    const QFileInfo given(Edit1->text());
    if (!Edit1->text().isEmpty() && given.absoluteDir().exists()) {
      OpenDialog1->SetDirectory(given.absolutePath());
      OpenDialog1->SetFileName(given.fileName());
    }
    if (OpenDialog1->Execute()) Edit1->setText(OpenDialog1->FileName());
  });
}

void TForm1::jbutClick() {
  Guarded([this] {
    if (run_.Running()) return;
    if (pieceBrowser_->Execute(Edit3->text())) Edit3->setText(OpenDialog1->FileName());
  });
}

void TForm1::jsaveClick() {
  Guarded([this] {
    if (run_.Running()) return;
    // Offer the source's name (film.avi for film.avi.dp0), made free, filtered by its
    // extension, in the pieces' folder: the joined file most often goes beside them.
    using tesmarin::PathRules;
    const std::string source = PathRules::RemoveExtension(LocalPath::Of(Edit3->text()));
    const QString extension = LocalPath::Text(PathRules::Extension(source));
    SaveDialog1->SetFilter(extension);
    SaveDialog1->SetDirectory(LocalPath::Text(PathRules::Directory(source)));
    SaveDialog1->SetFileName(QFileInfo(FreeName::For(LocalPath::Text(source))).fileName());
    // The dialog asks before it returns an existing file; a name that gets the extension
    // here is asked about here, and a No goes back to the dialog.
    while (SaveDialog1->Execute()) {
      const QString chosen = OutputName::WithExtension(SaveDialog1->FileName(), extension);
      if (chosen == SaveDialog1->FileName() || !FreeName::Taken(chosen) ||
          SaveDialog1->ConfirmReplace(chosen))
        return output_->Chosen(chosen);
    }
  });
}

void TForm1::FolderButClick() {
  Guarded([this] {
    if (run_.Running()) return;
    // It opens in the folder chosen so far, else in the source's.
    const QString chosen = FolderEdit->text();
    FolderDialog->SetDirectory(!chosen.isEmpty() ? chosen
                                                 : LocalPath::Text(tesmarin::PathRules::Directory(
                                                       LocalPath::Of(Edit1->text()))));
    FolderDialog->SetFileName(QString());
    if (FolderDialog->Execute()) FolderEdit->setText(FolderDialog->FileName());
  });
}

void TForm1::SizeButChoose(QAction* action) {
  Guarded([&] {
    if (!run_.Running()) presets_->Choose(action);
  });
}

// --- files from outside -----------------------------------------------------------------

void TForm1::OpenFiles(const QStringList& paths) {
  Guarded([&] {
    if (paths.isEmpty() || run_.Running()) return;
    const ArrivingFile file(paths.first());
    // The field that comes next gets the focus, its text selected, as the pages do.
    QLineEdit* next = nullptr;
    if (file.OpensJoin()) {
      Edit3->setText(file.Path());
      // The output follows the set as OutputName says; an empty one gets the offer too.
      if (Edit4->text().isEmpty()) output_->Offer();
      PageControl1->setCurrentWidget(TabSheet2);
      next = Edit4;
    } else {
      Edit1->setText(file.Path());
      PageControl1->setCurrentWidget(TabSheet1);
      next = Edit2;
    }
    next->setFocus(Qt::OtherFocusReason);
    next->selectAll();
    // A name from the command line may be mistyped; a dropped file is always there.
    if (!FreeName::Taken(file.Path()))
      notices_.Message(tesmarin::Tr(tesmarin::texts::kFileNotFound));
    if (paths.size() > 1) notices_.Message(tesmarin::Tr("一次只能打开一个文件，其余的已忽略！"));
  });
}

// --- About page -------------------------------------------------------------------------

void TForm1::Label7Click() {
  Guarded([this] {
    // Without a mail program the user still learns where to write; the label's menu
    // copies the address.
    contact_->WriteMail([this] {
      Guarded([this] {
        notices_.Message(tesmarin::Fill(tesmarin::Tr("无法打开邮件程序，请发信至：%s！"),
                                        {ContactAddress().toStdString()}));
      });
    });
  });
}

// --- keys and pages ---------------------------------------------------------------------

bool TForm1::Edit2KeyPress(const QKeyEvent& key) {
  return DigitsOnlyFilter::Accepts(key);
}

void TForm1::TabSheet1Show() {
  Edit1->selectAll();
}

void TForm1::TabSheet2Show() {
  Edit3->selectAll();
  Edit4->selectAll();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // A page that comes to the front; a window restored from the taskbar is no news.
  if (event->type() == QEvent::Show && !event->spontaneous()) {
    if (watched == TabSheet1) Guarded([this] { TabSheet1Show(); });
    if (watched == TabSheet2) Guarded([this] { TabSheet2Show(); });
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::PageChanged(int index) {
  // Qt has already moved a focus that was inside the page being left into the new page;
  // there it belongs to the first control, and an edit that gets it selects its text.
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || focus == PageControl1->tabBar() || !PageControl1->isAncestorOf(focus))
    return;
  QWidget* first = index == 0   ? static_cast<QWidget*>(Edit1)
                   : index == 1 ? static_cast<QWidget*>(Edit3)
                                : static_cast<QWidget*>(Panel1);
  if (!first->isEnabled()) return;  // a copy runs: the focus stays where Qt put it
  first->setFocus(Qt::TabFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(first)) edit->selectAll();
}

// --- the running operation --------------------------------------------------------------

void TForm1::StartOperation(QWidget* page, RunControl::Work work, bool changesSet) {
  // The run may need the set that the join page's look is reading.
  look_.Stop();
  busyPage_ = page;
  changesSet_ = changesSet;
  (page == TabSheet1 ? SplitProgress : JoinProgress)->Reset();
  SplitCancel->setEnabled(true);
  JoinCancel->setEnabled(true);
  if (!run_.Start(std::move(work))) return;  // one operation at a time
  cancelKey_->setEnabled(true);
}

void TForm1::SetBusyLook(bool busy) {
  repair_->SetBusy(busy);
  if (!busy) return busy_->Hide();
  if (busyPage_ == TabSheet1)
    busy_->Show({TabSheet1, Split, SplitCancel, SplitProgress});
  else
    busy_->Show({TabSheet2, joinbut, JoinCancel, JoinProgress});
}

void TForm1::CancelOperation() {
  if (!run_.Running()) return;
  run_.Cancel();
  SplitCancel->setEnabled(false);
  JoinCancel->setEnabled(false);
}

void TForm1::OperationFinished(const tesmarin::Outcome&) {
  cancelKey_->setEnabled(false);
  busyPage_ = nullptr;
  if (closing_) return;
  // A split or a repair may have written the very set that Edit3 names, and a look that
  // the run cut short has more to say.
  if (changesSet_ || look_.Interrupted()) Guarded([this] { look_.Look(Edit3->text()); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  look_.Stop();
  // The window goes at once, and with it the program, as with the last window Qt quits.
  // A run still going is cancelled without a word more and undoes its work behind it;
  // the program ends once it has (the window's destructor waits for the run).
  if (run_.Running()) {
    closing_ = true;
    run_.CancelQuietly();
  }
  QWidget::closeEvent(event);
}
