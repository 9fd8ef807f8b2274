// The window at rest: its start, its controls and their places, the size field's keys,
// the pages and the focus, the tool tips, the About page and the application title.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include "AppTitle.h"
#include "BevelPanel.h"
#include "ElidedLabel.h"
#include "FileBytes.h"
#include "HintTimingStyle.h"
#include "FileDialog.h"
#include "MessageDialog.h"
#include "ModalBoxes.h"
#include "ProgressStrip.h"
#include "RunTitle.h"
#include "ScreenPlacement.h"
#include "SizePresets.h"
#include "Unit1.h"
#include "WindowFixture.h"

// Qt Test finds the slots by name and runs them in the order declared here. A slot with a partner
// ending in _data runs once for each row that partner adds, and init and cleanup run around each
// row, so no row sees the window, the folder or the clipboard text of another.
class WindowTest : public WindowFixture {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls one init, the most derived one. This slot therefore hides the fixture's and has
  // to call it itself, or there would be no window.
  void init();

  void startsOnTheJoinPage();
  void components_data();
  void components();
  void geometry_data();
  void geometry();
  void nothingIsClipped();
  void addedControlsInFreeRoom();
  void movedInside_data();
  void movedInside();
  void keptOnScreen();
  void dialogsFitTheScreen();
  void sizeFieldKeys_data();
  void sizeFieldKeys();
  void sizeFieldInputMethod_data();
  void sizeFieldInputMethod();
  void sizeFieldContextMenu_data();
  void sizeFieldContextMenu();
  void tabAndPageKeys();
  void tabOrder_data();
  void tabOrder();
  void pageShowSelectsText();
  void toolTipTiming();
  void speedButtonIcons();
  void aboutPage();
  void qtTextsInChinese();
  void contactLabelOpensMail_data();
  void contactLabelOpensMail();
  void contactLabelCopiesAddress();
  void messageBoxWrapsAtHalfTheScreen();
  void messageBoxShowsItsCaption_data();
  void messageBoxShowsItsCaption();
  void applicationTitle_data();
  void applicationTitle();
  void percentInBarAndTitle_data();
  void percentInBarAndTitle();

 private:
  // Scales one designed length to the real font, rounded to the nearest pixel. With text 16 pixels
  // high, scale_ is 16/13, so 414 becomes 509.5 and then 510. Position and size are each rounded
  // on their own, not the right and bottom edges.
  int S(int designPixels) const { return qRound(designPixels * scale_); }
  // Looks through the whole window, nested children too, and gives null when no widget has the
  // name; components and geometry check for that before they go on.
  QWidget* Named(const QString& name) const { return form_->findChild<QWidget*>(name); }

  // Set anew by init for each test from the window's font; 1.0 stands for the designed 13-pixel
  // text.
  double scale_ = 1.0;
};

void WindowTest::init() {
  // Comes first because it creates form_, whose font gives the scale below.
  WindowFixture::init();
  // Places are designed for text 13 pixels high and scale with the real text height.
  scale_ = QFontMetrics(form_->font()).height() / 13.0;
}

// Checks the window as the fixture leaves it, before any input. tabAndPageKeys builds on the same
// state: its first Tab leaves the page tabs on the join page.
void WindowTest::startsOnTheJoinPage() {
  QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet2);
  for (QLineEdit* field : {form_->Edit1, form_->Edit2, form_->Edit3, form_->Edit4})
    QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
  // The focus starts on the page tabs, not in a field, so the first Tab goes to the page's first
  // field.
  QCOMPARE(QApplication::focusWidget(), form_->PageControl1->tabBar());
  QCOMPARE(form_->windowTitle(), QStringLiteral("Tesmarin"));
  // pos() counts the window's frame, so this is the frame's corner. Unlike keptOnScreen, this
  // check makes no allowance for a window pushed inside a small screen: the test needs a screen
  // with room at the designed place.
  QCOMPARE(form_->pos(), QPoint(331, 297));
  QVERIFY(!form_->windowIcon().isNull());

  // A fixed size, with the minimize and close buttons and no maximize button.
  QCOMPARE(form_->minimumSize(), form_->maximumSize());
  const Qt::WindowFlags flags = form_->windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

  const QFont font = form_->font();
  // The font is 11 pixels at 96 dots per inch and grows with the screen's density: at 120 dots per
  // inch 13.75 is rounded to 14.
  QCOMPARE(font.pixelSize(), qRound(11 * form_->screen()->logicalDotsPerInchY() / 96.0));
}

// The row's name is also the object name the widget is looked up by. What the text column means
// depends on the kind: a label's caption, a page's tab text, or a button's tool tip. For fields,
// panels and check boxes it stays empty, and the test asks only that the widget exists and is of
// that kind.
void WindowTest::components_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("text");  // caption, or the tool tip of a button without one

  const auto row = [](const char* name, const char* kind, const QString& text) {
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << text;
  };
  row("PageControl1", "QTabWidget", QString());
  row("TabSheet1", "QWidget", QStringLiteral("分割"));
  row("TabSheet2", "QWidget", QStringLiteral("合并"));
  row("TabSheet3", "QWidget", QStringLiteral("关于"));
  // The blanks at the end are part of the caption; the comparison is exact, so dropping them fails
  // the row.
  row("Label1", "QLabel", QStringLiteral("请指定你要分割的文件：      "));
  row("Label2", "QLabel", QStringLiteral("文件大小："));
  row("Label3", "QLabel", QStringLiteral("KB"));
  row("Label4", "QLabel", QStringLiteral("打开要合并的文件："));
  row("Label5", "QLabel", QStringLiteral("输出文件："));
  row("Spbut", "QToolButton", QStringLiteral("打开要分割的文件 (Ctrl+O)"));
  row("Split", "QToolButton", QStringLiteral("开始分割"));
  row("jbut", "QToolButton", QStringLiteral("打开要合并的头文件 (Ctrl+O)"));
  row("jsave", "QToolButton", QStringLiteral("选择合并后文件的路径 (Ctrl+S)"));
  row("joinbut", "QPushButton", QStringLiteral("开始合并"));
  row("Edit1", "QLineEdit", QString());
  row("Edit2", "QLineEdit", QString());
  row("Edit3", "QLineEdit", QString());
  row("Edit4", "QLineEdit", QString());
  row("Panel1", "BevelPanel", QString());
  row("ProgramIcon", "QLabel", QString());
  row("ProductName", "QLabel", QStringLiteral("Tesmarin"));
  // The build has to define TESMARIN_TEST_VERSION as a quoted string, because it is joined to the
  // "v" as a neighbouring literal.
  row("Version", "QLabel", QStringLiteral("v" TESMARIN_TEST_VERSION));
  row("Copyright", "QLabel", QStringLiteral("版权"));
  // An empty text switches the caption's comparison off for this label; components asks instead
  // that it shows some text.
  row("Label6", "QLabel", QString());
  row("Comments", "QLabel", QStringLiteral("联系"));
  row("Label7", "QLabel", QStringLiteral(TESMARIN_TEST_CONTACT));
  row("FolderLabel", "QLabel", QStringLiteral("保存到："));
  row("FolderEdit", "QLineEdit", QString());
  row("FolderBut", "QToolButton", QStringLiteral("选择分割文件保存的文件夹"));
  row("ChecksumBox", "QCheckBox", QString());
  row("SetSummary", "ElidedLabel", QString());
}

// Runs the checks that fit the widget's real type, so one table serves labels, pages and both
// sorts of button. The casts give null for the other types and those blocks are skipped.
void WindowTest::components() {
  QFETCH(QString, name);
  QFETCH(QString, kind);
  QFETCH(QString, text);
  QWidget* widget = Named(name);
  QVERIFY2(widget != nullptr, qPrintable(name));
  // inherits() goes by class name and accepts base classes too: a page passes as QWidget whatever
  // its exact class, while BevelPanel has to be that class or derive from it.
  QVERIFY(widget->inherits(kind.toLatin1()));

  if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !text.isEmpty())
    QCOMPARE(label->text(), text);
  // indexOf gives -1 for a widget that is no page, so just the three TabSheet rows compare a tab's
  // text.
  if (const int page = form_->PageControl1->indexOf(widget); page >= 0)
    QCOMPARE(form_->PageControl1->tabText(page), text);
  if (auto* speedButton = qobject_cast<QToolButton*>(widget)) {
    // Raised, labelled only by its icon and its tip, and focused by Tab only when no key
    // of its own reaches it (the pieces' folder; the split starts with Enter).
    QCOMPARE(speedButton->toolTip(), text);
    QVERIFY(speedButton->text().isEmpty());
    // An icon can be set and still have nothing to draw, so the check asks for a picture at the
    // size the button really uses.
    QVERIFY(!speedButton->icon().pixmap(speedButton->iconSize()).isNull());
    QVERIFY(!speedButton->autoRaise());
    QCOMPARE(speedButton->focusPolicy(),
             name == QLatin1String("FolderBut") ? Qt::StrongFocus : Qt::NoFocus);
    QCOMPARE(speedButton->toolTipDuration(), 2500);
  }
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    // The caption is fixed here because joinbut is the one push button in the table and its row
    // holds the tool tip instead.
    QCOMPARE(button->text(), QStringLiteral("合并"));
    QCOMPARE(button->toolTip(), text);
    QCOMPARE(button->toolTipDuration(), 2500);
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
  }
  if (name == QLatin1String("Label6")) QVERIFY(!static_cast<QLabel*>(widget)->text().isEmpty());
}

// Rectangles in designed pixels, each relative to the widget's parent. That is why Label1 and
// Label4 may share the corner (16, 8): they lie on different pages. The test scales them through S
// before comparing.
void WindowTest::geometry_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("designed");
  QTest::newRow("PageControl1") << "PageControl1" << QRect(0, 0, 414, 178);
  QTest::newRow("Label1") << "Label1" << QRect(16, 8, 150, 13);
  QTest::newRow("Spbut") << "Spbut" << QRect(362, 31, 23, 22);
  QTest::newRow("Label2") << "Label2" << QRect(16, 72, 60, 13);
  QTest::newRow("Label3") << "Label3" << QRect(142, 97, 17, 16);
  QTest::newRow("Split") << "Split" << QRect(179, 94, 23, 22);
  QTest::newRow("Edit1") << "Edit1" << QRect(16, 32, 345, 21);
  QTest::newRow("Edit2") << "Edit2" << QRect(15, 95, 114, 21);
  QTest::newRow("Label4") << "Label4" << QRect(16, 8, 108, 13);
  QTest::newRow("jbut") << "jbut" << QRect(363, 31, 23, 22);
  QTest::newRow("Label5") << "Label5" << QRect(17, 71, 60, 13);
  QTest::newRow("jsave") << "jsave" << QRect(364, 95, 23, 22);
  QTest::newRow("Edit3") << "Edit3" << QRect(16, 32, 346, 21);
  QTest::newRow("Edit4") << "Edit4" << QRect(15, 95, 348, 21);
  QTest::newRow("joinbut") << "joinbut" << QRect(151, 121, 74, 25);
  QTest::newRow("ProgramIcon") << "ProgramIcon" << QRect(8, 8, 65, 57);
  QTest::newRow("ProductName") << "ProductName" << QRect(142, 16, 125, 24);
  QTest::newRow("Version") << "Version" << QRect(146, 56, 45, 13);
  QTest::newRow("Copyright") << "Copyright" << QRect(21, 80, 44, 13);
  QTest::newRow("Label6") << "Label6" << QRect(98, 80, 132, 16);
  QTest::newRow("Comments") << "Comments" << QRect(20, 112, 49, 13);
  QTest::newRow("Label7") << "Label7" << QRect(99, 110, 154, 16);
  // Added in the room the design left free.
  QTest::newRow("SizeBut") << "SizeBut" << QRect(80, 68, 49, 22);
  QTest::newRow("FolderLabel") << "FolderLabel" << QRect(150, 72, 48, 13);
  QTest::newRow("FolderEdit") << "FolderEdit" << QRect(200, 68, 161, 21);
  QTest::newRow("FolderBut") << "FolderBut" << QRect(362, 67, 23, 22);
  QTest::newRow("ChecksumBox") << "ChecksumBox" << QRect(250, 96, 135, 20);
  QTest::newRow("SetSummary") << "SetSummary" << QRect(232, 121, 176, 28);
}

void WindowTest::geometry() {
  QFETCH(QString, name);
  QFETCH(QRect, designed);
  // The window is as large as the designed PageControl1, which fills it from corner to corner.
  QCOMPARE(form_->size(), QSize(S(414), S(178)));
  QWidget* widget = Named(name);
  QVERIFY(widget != nullptr);
  const QRect actual = widget->geometry();
  // The corner has to match exactly even for a label that has grown, so labels may spread only to
  // the right and downwards. With text 16 pixels high, Spbut's x of 362 becomes 446 (445.5
  // rounded).
  QCOMPARE(actual.topLeft(), QPoint(S(designed.x()), S(designed.y())));
  // ProgramIcon is a label too, but it shows a picture stretched to the label's size, not text, so
  // it gets no leave to grow.
  if (qobject_cast<QLabel*>(widget) != nullptr && widget != form_->ProgramIcon) {
    // A label may grow to its text when the font is wider than the designed one.
    QVERIFY(actual.width() >= S(designed.width()));
    QVERIFY(actual.height() >= S(designed.height()));
  } else {
    QCOMPARE(actual.size(), QSize(S(designed.width()), S(designed.height())));
  }
}

void WindowTest::nothingIsClipped() {
  // With the page's real size, whatever the font and the style: every control lies
  // inside its page, and every label has room for its text.
  for (QWidget* page : {form_->TabSheet1, form_->TabSheet2, form_->TabSheet3}) {
    form_->PageControl1->setCurrentWidget(page);
    // Lets the events of the page change be handled before any size is read.
    QApplication::processEvents();
    // The search goes down through all levels, and each widget is compared with its direct parent,
    // so a nested control is held to its own container and that container to the page.
    for (QWidget* child : page->findChildren<QWidget*>()) {
      // A child that is a window of its own has its geometry in screen coordinates, which cannot
      // be compared with its parent's rectangle.
      if (child->isWindow()) continue;
      const QRect inParent = child->parentWidget()->rect();
      QVERIFY2(inParent.contains(child->geometry()),
               qPrintable(child->objectName() + " lies outside its parent"));
      if (auto* label = qobject_cast<QLabel*>(child);
          label != nullptr && label->pixmap().isNull()) {
        // For a wrapped label the plain size hint assumes a width of its own choosing. What counts
        // is the height the text takes at the width the label really has, and that this width is
        // no smaller than the label's minimum.
        const QSize needed = label->wordWrap() ? QSize(label->minimumSizeHint().width(),
                                                       label->heightForWidth(label->width()))
                                               : label->sizeHint();
        QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                 qPrintable(label->objectName() + " clips its text"));
      }
    }
  }
}

void WindowTest::addedControlsInFreeRoom() {
  // Whatever the font: the added controls cover none of the designed ones, nor what a
  // run shows in their place (the cancel buttons, the progress), nor each other. The only
  // sharing is the join page's line about the set, which gives way to the progress.
  const QList<QWidget*> added = {form_->SizeBut,   form_->FolderLabel, form_->FolderEdit,
                                 form_->FolderBut, form_->ChecksumBox, form_->SetSummary};
  // Each added control is compared with all its siblings, hidden ones included, since findChildren
  // lists those as well. Two added controls on one page are thus compared from both sides.
  for (QWidget* control : added) {
    for (QWidget* other :
         control->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Only direct children of the same parent are listed, because their geometries share one
      // coordinate system; windows are left out as theirs do not.
      if (other == control || other->isWindow()) continue;
      if (control == form_->SetSummary && other == form_->JoinProgress->Text()) continue;
      QVERIFY2(!control->geometry().intersects(other->geometry()),
               qPrintable(control->objectName() + " covers " + other->objectName()));
    }
  }
}

namespace {

// A key with the text X11 gives it, which QTest's own key events leave out or get wrong.
class X11Key : public QTestEvent {
 public:
  // The text is taken byte for byte as Latin-1, so "\x16" becomes the control character U+0016,
  // and "" an event without text.
  X11Key(Qt::Key key, Qt::KeyboardModifiers modifiers, const char* text)
      : key_(key), modifiers_(modifiers), text_(QString::fromLatin1(text)) {}
  // A click sends the press and the release, both with the text given here, where QTest would work
  // out a text from the key.
  void simulate(QWidget* widget) override {
    QTest::sendKeyEvent(QTest::Click, widget, key_, text_, modifiers_);
  }
  // A QTestEventList owns its events and clones them when it is copied, as happens when a data row
  // stores the list and when QFETCH takes it out again.
  QTestEvent* clone() const override { return new X11Key(*this); }

 private:
  Qt::Key key_;
  Qt::KeyboardModifiers modifiers_;
  QString text_;
};

}  // namespace

// The frame is 418 by 202 at (331, 297). In a room 640 wide it has to move left to 640 - 418 =
// 222, and in one 400 high up to 400 - 202 = 198. A frame that starts before the room's left or
// top edge moves onto that edge, as in the rows with the panel and the second screen.
void WindowTest::movedInside_data() {
  QTest::addColumn<QRect>("frame");
  QTest::addColumn<QRect>("room");
  QTest::addColumn<QPoint>("place");
  const QRect frame(331, 297, 418, 202);
  QTest::newRow("fits") << frame << QRect(0, 0, 1280, 800) << QPoint(331, 297);
  QTest::newRow("past the right edge") << frame << QRect(0, 0, 640, 800) << QPoint(222, 297);
  QTest::newRow("past both edges") << frame << QRect(0, 0, 640, 400) << QPoint(222, 198);
  QTest::newRow("under a panel") << frame.translated(0, -290) << QRect(0, 28, 1280, 772)
                                 << QPoint(331, 28);
  QTest::newRow("left of a second screen")
      << frame << QRect(1280, 0, 1024, 768) << QPoint(1280, 297);
  // Neither 418 fits in 400 nor 202 in 180. The top left corner wins then, so the title bar stays
  // in reach, and the frame sticks out to the right and below.
  QTest::newRow("larger than the room") << frame << QRect(0, 0, 400, 180) << QPoint(0, 0);
}

// Calls the calculation by itself, without a window, so the rows can describe screens that the
// machine running the test does not have.
void WindowTest::movedInside() {
  QFETCH(QRect, frame);
  QFETCH(QRect, room);
  QFETCH(QPoint, place);
  QCOMPARE(ScreenPlacement::MovedInside(frame, room), place);
}

void WindowTest::keptOnScreen() {
  // On whatever screen the test runs: the window lies inside the screen's free area,
  // frame included, at the designed place if it fits there, else pushed just inside.
  const QRect room = form_->screen()->availableGeometry();
  const QRect frame = form_->frameGeometry();
  // The frame must be really larger than the window's contents. Without a window manager that
  // draws one, the two are equal and the checks below would say nothing about the frame, so the
  // test fails here instead.
  QVERIFY(frame.contains(form_->geometry()) && frame != form_->geometry());
  QVERIFY(room.contains(frame));
  // QRect::right() is the last pixel inside, one less than the edge, hence the + 1. In a room 1280
  // wide starting at 0, right() is 1279, and a frame 418 wide ends at 749, which fits; in one 640
  // wide it does not, and the left edge is expected at 222.
  const bool fitsAcross = 331 + frame.width() <= room.right() + 1;
  const bool fitsDown = 297 + frame.height() <= room.bottom() + 1;
  QCOMPARE(frame.left(), fitsAcross ? 331 : room.right() + 1 - frame.width());
  QCOMPARE(frame.top(), fitsDown ? 297 : room.bottom() + 1 - frame.height());
}

void WindowTest::dialogsFitTheScreen() {
  // Every box and dialog the window opens, on whatever screen and at whatever scale the
  // test runs: inside the screen's free area, frame included, and so are its buttons.
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(3000)));
  QVERIFY(FileBytes::Write(In("film.avi.dp0"), FileBytes::Pattern(10)));
  QVERIFY(FileBytes::Write(In("locked.avi"), FileBytes::Pattern(10)));
  // Read-only, so that splitting this file brings the question at the end of the test.
  QVERIFY(QFile::setPermissions(In("locked.avi"), QFile::ReadOwner));
  const QRect room = form_->screen()->availableGeometry();
  QStringList seen;
  // Notes the box's name before checking it, so the list of boxes stays complete even when a check
  // fails. A failing QVERIFY2 returns from this lambda alone, not from the test.
  const auto check = [&](QWidget* box) {
    const QString name = box->objectName();
    seen << name;
    QVERIFY2(room.contains(box->frameGeometry()),
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                            .arg(name)
                            .arg(box->frameGeometry().x())
                            .arg(box->frameGeometry().y())
                            .arg(box->frameGeometry().width())
                            .arg(box->frameGeometry().height())));
    // Buttons may sit in nested widgets, so their places are mapped to the box first. Hidden ones
    // are passed over, as they may have no sensible place.
    for (const QAbstractButton* button : box->findChildren<QAbstractButton*>())
      if (button->isVisible())
        QVERIFY2(box->rect().contains(QRect(button->mapTo(box, QPoint()), button->size())),
                 qPrintable(name + QStringLiteral(": ") + button->text()));
  };
  ModalBoxes boxes;
  // Checks the next box and then answers it. The answer is given even after a failed check, as
  // otherwise the modal box would stay open and hold the test up. answer is copied into the
  // callback because the parameter is gone when the box opens; check is held by reference and,
  // declared before boxes, outlives it.
  const auto checkThen = [&](ModalBoxes::Answer answer) {
    boxes.Then([&check, answer](QWidget* box) {
      check(box);
      answer(box);
    });
  };
  const ModalBoxes::Answer cancel = ModalBoxes::Press(Qt::Key_Escape);
  // These four clicks bring the first four names of the expected list, in this order. Each
  // button's parent is its page, which has to be in front for the click to reach the button.
  for (QToolButton* button : {form_->Spbut, form_->FolderBut, form_->jbut, form_->jsave}) {
    form_->PageControl1->setCurrentWidget(button->parentWidget());
    checkThen(ModalBoxes::Choose(QString()));
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The size menu's question, a refusal's message box and the read-only question.
  form_->Edit1->setText(In("film.avi"));
  form_->PageControl1->setCurrentWidget(form_->TabSheet1);
  // Two answers in a row: the first picks the entry in the size menu, the second goes to the
  // question that entry opens. The menu is answered without checkThen, so its name does not appear
  // in seen.
  boxes.Then(ModalBoxes::Pick(SizePresets::kByNumber));
  checkThen(cancel);
  QTest::mouseClick(form_->SizeBut, Qt::LeftButton);
  // Four file dialogs and this question make five. Waiting for the fifth keeps the next answer
  // from being taken by the wrong box.
  QTRY_COMPARE(seen.size(), 5);
  checkThen(cancel);
  Start(form_->TabSheet1);
  QTRY_VERIFY(!form_->OperationRunning());
  form_->Edit1->setText(In("locked.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  checkThen(ModalBoxes::Click(QMessageBox::No));
  Start(form_->TabSheet1);
  QTRY_VERIFY(!form_->OperationRunning());
  // The whole list is compared, so a box that failed to come, came twice or came in another order
  // is found as well.
  QCOMPARE(seen, (QStringList{"OpenDialog1", "FolderDialog", "OpenDialog1", "SaveDialog1",
                              "PiecesDialog", "MessageBox", "QuestionBox"}));
}

// Each row gives the keys, the clipboard before them, and the field and the clipboard afterwards.
// The clipboard mostly starts as "9x", text that the field must refuse: if a key pasted it by
// mistake, or copied when it should not, one of the last two columns would differ.
void WindowTest::sizeFieldKeys_data() {
  QTest::addColumn<QTestEventList>("keys");
  QTest::addColumn<QString>("copied");     // the clipboard before the keys
  QTest::addColumn<QString>("expected");   // the field, which held "12" with the cursor at its end
  QTest::addColumn<QString>("clipboard");  // afterwards

  const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
    QTestEventList events;
    for (const auto& [key, modifiers] : list) events.addKeyClick(key, modifiers);
    return events;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  QTestEventList typed;
  // The cursor stands behind "12", so a typed 5 gives "125".
  typed.addKeyClick('5');
  QTest::newRow("digit") << typed << "9x"
                         << "125"
                         << "9x";
  QTestEventList letters;
  letters.addKeyClicks("aZ");
  QTest::newRow("letters") << letters << "9x"
                           << "12"
                           << "9x";
  QTestEventList signAndBlank;
  signAndBlank.addKeyClicks("- +");
  QTest::newRow("sign and blank") << signAndBlank << "9x"
                                  << "12"
                                  << "9x";
  QTest::newRow("backspace") << keys({{Qt::Key_Backspace, none}}) << "9x"
                             << "1"
                             << "9x";
  QTest::newRow("enter") << keys({{Qt::Key_Return, none}}) << "9x"
                         << "12"
                         << "9x";
  QTest::newRow("keypad digit") << keys({{Qt::Key_7, Qt::KeypadModifier}}) << "9x"
                                << "127"
                                << "9x";
  // The digit shows where the cursor went: one step left of the end, 5 lands between the 1 and the
  // 2 and gives "152". Without it a swallowed arrow key would go unnoticed.
  QTestEventList leftThenDigit = keys({{Qt::Key_Left, none}});
  leftThenDigit.addKeyClick('5');
  QTest::newRow("left arrow") << leftThenDigit << "9x"
                              << "152"
                              << "9x";
  // Home and End together bring the cursor back to the end, so the 5 gives "125" again.
  QTestEventList homeEndDigit = keys({{Qt::Key_Home, none}, {Qt::Key_End, none}});
  homeEndDigit.addKeyClick('5');
  QTest::newRow("home and end") << homeEndDigit << "9x"
                                << "125"
                                << "9x";
  QTest::newRow("delete") << keys({{Qt::Key_Home, none}, {Qt::Key_Delete, none}}) << "9x"
                          << "2"
                          << "9x";
  // Here Delete carries the character U+007F as its text. A field that judged keys by their text
  // alone would take it for a typed character that is no digit and refuse it; the 1 has to go all
  // the same.
  QTestEventList x11Delete = keys({{Qt::Key_Home, none}});
  x11Delete.append(new X11Key(Qt::Key_Delete, none, "\x7f"));
  QTest::newRow("delete as X11 sends it") << x11Delete << "9x"
                                          << "2"
                                          << "9x";
  // Neither shortcut may put its letter into the field, and at the end of the text neither has
  // anything to remove.
  QTest::newRow("ctrl with another letter") << keys({{Qt::Key_B, ctrl}, {Qt::Key_K, ctrl}}) << "9x"
                                            << "12"
                                            << "9x";

  // The editing keys, as Qt's own events, as X11 sends them (Ctrl+V brings "\x16") and
  // as some platforms send them, with no text at all.
  const auto editing = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list,
                          const char* text) {
    QTestEventList events;
    for (const auto& [key, modifiers] : list) {
      // text chooses one of three forms: null for QTest's own event, an empty string for a key
      // without text, and anything else for the control character. Just its first character is
      // looked at, so "x11" is a mark and is not sent.
      if (text == nullptr) {
        events.addKeyClick(key, modifiers);
      } else {
        // A control character is the letter's place in the alphabet: for V, 0x56 - 0x41 + 1 =
        // 0x16. This holds for the keys A to Z alone, which is all the rows below pass.
        const char control[2] = {char(key - Qt::Key_A + 1), 0};
        events.append(new X11Key(key, modifiers, *text != 0 ? control : ""));
      }
    }
    return events;
  };
  // Adds the five editing rows once for each of the three forms, fifteen in all. The suffix keeps
  // the row names apart.
  for (const auto& [how, text] : {std::pair<const char*, const char*>{"", nullptr},
                                  {" as X11 sends it", "x11"},
                                  {" without text", ""}}) {
    QTest::addRow("ctrl+v pastes digits%s", how) << editing({{Qt::Key_V, ctrl}}, text) << "34"
                                                 << "1234"
                                                 << "34";
    // What is no number is refused whole, as a typed letter is: 10244194304 from pasting
    // 4194304 after 1024 is a mistake the user sees, "12" plus "9x" is no size at all.
    QTest::addRow("ctrl+v refuses a letter%s", how) << editing({{Qt::Key_V, ctrl}}, text) << "9x"
                                                    << "12"
                                                    << "9x";
    // Pasting replaces the selected "12", so the number stands alone; in the row without Ctrl+A
    // the pasted digits go behind the old ones.
    QTest::addRow("select all, paste over%s", how)
        << editing({{Qt::Key_A, ctrl}, {Qt::Key_V, ctrl}}, text) << "4194304"
        << "4194304"
        << "4194304";
    // Copying leaves the field as it was and puts "12" on the clipboard in place of "9x"; cutting,
    // in the next row, empties the field too.
    QTest::addRow("select all, copy%s", how)
        << editing({{Qt::Key_A, ctrl}, {Qt::Key_C, ctrl}}, text) << "9x"
        << "12"
        << "12";
    QTest::addRow("select all, cut%s", how)
        << editing({{Qt::Key_A, ctrl}, {Qt::Key_X, ctrl}}, text) << "9x"
        << ""
        << "12";
  }
  // The blanks and the line end are dropped and the digits go in behind the old ones: "12" and
  // "4194304" give "124194304". The clipboard keeps its text unchanged.
  QTest::newRow("paste takes a number with blanks and a line end")
      << keys({{Qt::Key_V, ctrl}}) << " 4 194 304\n"
      << "124194304"
      << " 4 194 304\n";
  // Unicode counts the full-width seven as a decimal digit, and so does QChar::isDigit, so this
  // row fails if the field asks for any digit and not for 0 to 9.
  QTest::newRow("paste refuses a full-width digit") << keys({{Qt::Key_V, ctrl}}) << "７"
                                                    << "12"
                                                    << "７";
  QTest::newRow("shift+insert pastes digits") << keys({{Qt::Key_Insert, shift}}) << "34"
                                              << "1234"
                                              << "34";
  QTest::newRow("shift+insert refuses a letter") << keys({{Qt::Key_Insert, shift}}) << "9x"
                                                 << "12"
                                                 << "9x";
  // The 5 goes in and is taken back, which shows that a typed digit is kept in the field's undo
  // history.
  QTestEventList typedThenUndo = typed;
  typedThenUndo.addKeyClick(Qt::Key_Z, ctrl);
  QTest::newRow("ctrl+z undoes") << typedThenUndo << "9x"
                                 << "12"
                                 << "9x";
}

// Plays the row's keys into the size field and then compares the field and the clipboard. The page
// comes to the front before the text is set, because showing a page selects the text of its
// fields.
void WindowTest::sizeFieldKeys() {
  QFETCH(QTestEventList, keys);
  QFETCH(QString, copied);
  QFETCH(QString, expected);
  QFETCH(QString, clipboard);
  form_->PageControl1->setCurrentWidget(form_->TabSheet1);
  form_->Edit2->setFocus();
  form_->Edit2->setText(QStringLiteral("12"));
  // The cursor goes to the end with nothing selected; were "12" selected, the first digit would
  // replace it.
  form_->Edit2->end(false);
  QApplication::clipboard()->setText(copied);
  ModalBoxes boxes;  // Enter starts the split, which refuses the empty Edit1 in a box
  keys.simulate(form_->Edit2);
  // Enter may start an operation, so the comparisons wait until none is running. For the other
  // keys this holds at once.
  QTRY_VERIFY(!form_->OperationRunning());
  QCOMPARE(form_->Edit2->text(), expected);
  QCOMPARE(QApplication::clipboard()->text(), clipboard);
}

// An input method hands over finished text in an event of its own, which never passes through the
// key events tested above, so the rule for digits has to hold here separately. "3a" is refused
// whole and not cut down to its 3.
void WindowTest::sizeFieldInputMethod_data() {
  QTest::addColumn<QString>("composed");
  QTest::addColumn<QString>("expected");
  QTest::newRow("digits") << "34"
                          << "1234";
  QTest::newRow("chinese numeral") << "七"
                                   << "12";
  QTest::newRow("full-width digit") << "７"
                                    << "12";
  QTest::newRow("digit and letter") << "3a"
                                    << "12";
}

void WindowTest::sizeFieldInputMethod() {
  QFETCH(QString, composed);
  QFETCH(QString, expected);
  form_->PageControl1->setCurrentWidget(form_->TabSheet1);
  form_->Edit2->setFocus();
  // setText leaves the cursor at the end with no selection, so an accepted "34" gives "1234".
  form_->Edit2->setText(QStringLiteral("12"));
  QInputMethodEvent event;
  event.setCommitString(composed);
  // sendEvent delivers before it returns and takes no ownership, so the event can live on the
  // stack and the result can be compared on the next line.
  QApplication::sendEvent(form_->Edit2, &event);
  QCOMPARE(form_->Edit2->text(), expected);
}

// The menu is a third way into the field beside keys and input methods. The rows repeat the
// clipboard cases of sizeFieldKeys with the same results; entries are standard keys, so they do
// not depend on the language of the menu.
void WindowTest::sizeFieldContextMenu_data() {
  QTest::addColumn<QList<QKeySequence::StandardKey>>("entries");  // chosen in turn
  QTest::addColumn<QString>("copied");
  QTest::addColumn<QString>("expected");  // the field, which held "12"
  QTest::addColumn<QString>("clipboard");
  using Keys = QList<QKeySequence::StandardKey>;
  QTest::newRow("paste digits") << Keys{QKeySequence::Paste} << "34"
                                << "1234"
                                << "34";
  QTest::newRow("paste refuses a letter") << Keys{QKeySequence::Paste} << "9x"
                                          << "12"
                                          << "9x";
  QTest::newRow("select all, paste over")
      << Keys{QKeySequence::SelectAll, QKeySequence::Paste} << "4194304"
      << "4194304"
      << "4194304";
  QTest::newRow("select all, copy") << Keys{QKeySequence::SelectAll, QKeySequence::Copy} << "9x"
                                    << "12"
                                    << "12";
  QTest::newRow("select all, cut") << Keys{QKeySequence::SelectAll, QKeySequence::Cut} << "9x"
                                   << ""
                                   << "12";
}

void WindowTest::sizeFieldContextMenu() {
  // The field's own menu, each entry found by the key it shows.
  QFETCH(QList<QKeySequence::StandardKey>, entries);
  QFETCH(QString, copied);
  QFETCH(QString, expected);
  QFETCH(QString, clipboard);
  form_->PageControl1->setCurrentWidget(form_->TabSheet1);
  form_->Edit2->setText(QStringLiteral("12"));
  QApplication::clipboard()->setText(copied);
  for (const QKeySequence::StandardKey entry : entries) {
    // A new menu for each entry, because Qt decides which entries are enabled when it builds the
    // menu: Copy and Cut become available only after Select All has run. The caller owns the menu,
    // hence the unique_ptr.
    std::unique_ptr<QMenu> menu(form_->Edit2->createStandardContextMenu());
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
      if (action->text().endsWith(u'\t' + QKeySequence(entry).toString(QKeySequence::NativeText)))
        chosen = action;
    // Paste must be enabled even for "9x": the refusal is to happen when the text is pasted, not
    // by a greyed entry.
    QVERIFY(chosen != nullptr && chosen->isEnabled());
    // Runs the entry directly, without showing the menu.
    chosen->trigger();
  }
  QCOMPARE(form_->Edit2->text(), expected);
  QCOMPARE(QApplication::clipboard()->text(), clipboard);
}

// Walks through the pages by keyboard in one long chain. Each step starts from the focus and the
// page the step before has left, so a step cannot be moved, added or taken out without looking at
// the ones after it.
void WindowTest::tabAndPageKeys() {
  // The fields need text, because in an empty field the check for a full selection would compare
  // two empty strings and pass without proving anything.
  form_->Edit1->setText(QStringLiteral("source"));
  form_->Edit2->setText(QStringLiteral("12"));
  form_->Edit3->setText(QStringLiteral("piece"));
  form_->Edit4->setText(QStringLiteral("output"));
  QWidget* tabs = form_->PageControl1->tabBar();

  // One key press with the page that is to be in front and the widget that is to have the focus
  // after it.
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QWidget* page;
    QWidget* focus;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  const Step steps[] = {
      {Qt::Key_Tab, none, form_->TabSheet2, form_->Edit3},
      {Qt::Key_Tab, none, form_->TabSheet2, form_->Edit4},
      {Qt::Key_Tab, none, form_->TabSheet2, form_->joinbut},
      {Qt::Key_Tab, none, form_->TabSheet2, tabs},  // wraps
      {Qt::Key_Backtab, Qt::ShiftModifier, form_->TabSheet2, form_->joinbut},
      {Qt::Key_Backtab, Qt::ShiftModifier, form_->TabSheet2, form_->Edit4},
      // From inside a page, the focus goes to the new page's first control.
      {Qt::Key_Tab, ctrl, form_->TabSheet3, form_->Panel1},
      {Qt::Key_Tab, none, form_->TabSheet3, form_->Label7},  // the About page's one control
      {Qt::Key_Tab, none, form_->TabSheet3, tabs},
      {Qt::Key_Tab, ctrl, form_->TabSheet1, tabs},  // from the tabs, the focus stays
      {Qt::Key_Tab, none, form_->TabSheet1, form_->Edit1},
      {Qt::Key_Tab, none, form_->TabSheet1, form_->SizeBut},
      {Qt::Key_Tab, ctrl, form_->TabSheet2, form_->Edit3},  // not Edit4, where it last was
      {Qt::Key_Backtab, ctrlShift, form_->TabSheet1, form_->Edit1},
      {Qt::Key_Backtab, ctrlShift, form_->TabSheet3, form_->Panel1},  // wraps backwards
      {Qt::Key_Tab, ctrl, form_->TabSheet1, form_->Edit1},            // and forwards
  };
  for (const Step& step : steps) {
    // Keys go to whatever has the focus, as real ones do. The widget is kept from before the
    // press, so a failure's message can say where the step began.
    QWidget* from = QApplication::focusWidget();
    QTest::keyClick(from, step.key, step.modifiers);
    const QString where =
        QStringLiteral("%1 from %2")
            .arg(QKeySequence(step.key | step.modifiers).toString(), from->objectName());
    QVERIFY2(form_->PageControl1->currentWidget() == step.page, qPrintable(where));
    QVERIFY2(QApplication::focusWidget() == step.focus, qPrintable(where));
    // An edit reached from the keyboard has its whole text selected.
    if (auto* field = qobject_cast<QLineEdit*>(step.focus))
      QVERIFY2(field->selectedText() == field->text(), qPrintable(where));
  }
}

// The page tabs themselves are not listed: the walk starts on them and ends when Tab comes back to
// them. Push buttons and fields appear, but of the icon buttons only FolderBut, in keeping with
// the focus rules that components checks.
void WindowTest::tabOrder_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<QStringList>("order");  // from the page tabs on, until Tab is back there
  QTest::newRow("split") << "TabSheet1"
                         << QStringList{"Edit1", "SizeBut",     "FolderEdit", "FolderBut",
                                        "Edit2", "ChecksumBox", "VerifyWrittenBox", "RecoveryBox"};
  QTest::newRow("join") << "TabSheet2" << QStringList{"Edit3", "Edit4", "joinbut"};
  QTest::newRow("about") << "TabSheet3" << QStringList{"Label7"};
}

void WindowTest::tabOrder() {
  QFETCH(QString, page);
  QFETCH(QStringList, order);
  form_->PageControl1->setCurrentWidget(Named(page));
  QWidget* tabs = form_->PageControl1->tabBar();
  tabs->setFocus();
  QStringList reached;
  QList<QWidget*> widgets;
  // The limit ends the walk if Tab never returns to the page tabs; the longest order listed has
  // eight stops. The comparison below then fails on the surplus names instead of the test hanging.
  for (int i = 0; i < 20; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == tabs) break;
    widgets << QApplication::focusWidget();
    reached << widgets.back()->objectName();
  }
  QCOMPARE(reached, order);
  // As the page is read: each next control on the same row further right, or lower.
  for (qsizetype i = 1; i < widgets.size(); ++i) {
    const QRect a = widgets[i - 1]->geometry(), b = widgets[i]->geometry();
    // Two controls share a row when the middle of the second lies within the height of the first.
    // In the design FolderEdit covers y 68 to 88 and FolderBut has its middle at 77, so FolderBut
    // must be further right. Edit2 has its middle at 105, below FolderBut's 67 to 88, so it starts
    // a new row and may lie further left.
    const bool sameRow = b.center().y() >= a.top() && b.center().y() <= a.bottom();
    QVERIFY2(sameRow ? b.left() > a.left() : b.top() > a.center().y(),
             qPrintable(reached[i - 1] + QStringLiteral(" before ") + reached[i]));
  }
  // Where the focus shows as a link's underline.
  if (page == QLatin1String("TabSheet3")) {
    form_->Label7->setFocus();
    QVERIFY(form_->Label7->font().underline());
    tabs->setFocus();
    QVERIFY(!form_->Label7->font().underline());
  }
}

// Bringing a page to the front selects the text in its fields. The window starts on the join page,
// so going to the split page is a real change and sets the selection off.
void WindowTest::pageShowSelectsText() {
  form_->Edit1->setText(QStringLiteral("source"));
  form_->Edit3->setText(QStringLiteral("piece"));
  form_->Edit4->setText(QStringLiteral("output"));
  form_->PageControl1->setCurrentWidget(form_->TabSheet1);
  QCOMPARE(form_->Edit1->selectedText(), QStringLiteral("source"));

  // Clears any earlier selection, so that what is selected afterwards can only come from the page
  // change.
  form_->Edit3->deselect();
  form_->Edit4->deselect();
  form_->PageControl1->setCurrentWidget(form_->TabSheet2);
  QCOMPARE(form_->Edit3->selectedText(), QStringLiteral("piece"));
  QCOMPARE(form_->Edit4->selectedText(), QStringLiteral("output"));

  // Selecting the page in front again runs nothing.
  form_->Edit3->deselect();
  // The tab widget reports no change when the page is in front already, so the user's own
  // selection, or the lack of one, is left alone.
  form_->PageControl1->setCurrentWidget(form_->TabSheet2);
  QVERIFY(!form_->Edit3->hasSelectedText());

  // The selection shows only while the field has the focus.
  const auto selectionShows = [](const QLineEdit* field) {
    // The selection itself stays when the focus leaves, so selectedText() cannot tell. What
    // changes is the colour: a highlight equal to the field's background cannot be seen.
    return field->palette().color(QPalette::Highlight) != field->palette().color(QPalette::Base);
  };
  // Edit4's text is selected at this point, as checked above, but the field has not had the focus
  // yet.
  QVERIFY(!selectionShows(form_->Edit4));
  form_->Edit4->setFocus();
  QVERIFY(selectionShows(form_->Edit4));
  form_->Edit3->setFocus();
  QVERIFY(!selectionShows(form_->Edit4));
}

void WindowTest::toolTipTiming() {
  // Asks the style in use on the button itself, so the test fails if the timing style the fixture
  // installs does not reach the window.
  QCOMPARE(form_->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, form_->jbut), 500);
  QElapsedTimer clock;
  // Started before the mouse moves, so the measured time can only be longer than the tip's real
  // delay and the lower limits below hold on a slow machine too. The long timeouts serve the same
  // end.
  clock.start();
  QTest::mouseMove(form_->jbut, QPoint(4, 4));
  QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 60000);
  // The tip cannot have come before its half second (less Qt's 5 % for coarse timers).
  QVERIFY(clock.elapsed() >= HintTimingStyle::kWakeUpMs * 95 / 100);
  QCOMPARE(QToolTip::text(), QStringLiteral("打开要合并的头文件 (Ctrl+O)"));
  // It goes after 2.5 s, long before Qt's own 10 s: the control asks for that, and the
  // tip cannot go sooner (how much later is the machine's business).
  QCOMPARE(form_->jbut->toolTipDuration(), HintTimingStyle::kShownMs);
  // The clock has run on since the mouse moved, so the limit below adds both times: with 500 and
  // 2500 ms, 95 % of 3000 is 2850 ms.
  QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 60000);
  // Qt's coarse timers may fire up to 5 % early, never more.
  QVERIFY(clock.elapsed() >= (HintTimingStyle::kWakeUpMs + HintTimingStyle::kShownMs) * 95 / 100);
}

// Puts a small icon theme on disk and builds a second window under it, then tells theme icons from
// others by their names.
void WindowTest::speedButtonIcons() {
  // A theme with an icon for opening only: the other buttons take the style's icons.
  QTemporaryDir themes;
  // The folder name has to match the Directories entry of index.theme, as Qt looks for the
  // 16-pixel icons there.
  QVERIFY(QDir(themes.path()).mkpath(QStringLiteral("fixture/16")));
  QVERIFY(FileBytes::Write(themes.filePath(QStringLiteral("fixture/index.theme")),
                           "[Icon Theme]\nName=fixture\nDirectories=16\n\n"
                           "[16]\nSize=16\nType=Fixed\n"));
  QImage open(16, 16, QImage::Format_ARGB32);
  open.fill(Qt::red);
  QVERIFY(open.save(themes.filePath(QStringLiteral("fixture/16/document-open.png"))));
  // Theme icons follow the current theme, so the theme stays until the checks are done.
  struct ThemeBack {
    QStringList paths = QIcon::themeSearchPaths();
    QString name = QIcon::themeName();
    ~ThemeBack() {
      QIcon::setThemeSearchPaths(paths);
      QIcon::setThemeName(name);
    }
  } back;
  QIcon::setThemeSearchPaths({themes.path()});
  QIcon::setThemeName(QStringLiteral("fixture"));
  // The fixture's form_ was built before the theme was changed, so the test needs a window that is
  // created under it.
  TForm1 form;

  for (QToolButton* button : {form.Spbut, form.jbut})
    QCOMPARE(button->icon().name(), QStringLiteral("document-open"));
  for (QToolButton* button : {form.Split, form.jsave}) {
    // QIcon gives a name to icons from a theme. An empty name together with a picture that can be
    // drawn means the icon came from elsewhere.
    QVERIFY(button->icon().name().isEmpty());
    QVERIFY(!button->icon().pixmap(button->iconSize()).isNull());
  }
}

void WindowTest::aboutPage() {
  const QFont kai = form_->ProductName->font();
  // The first family is the one asked for first; the others are looked for further down the list,
  // as fallbacks where it is not installed. value(0) gives an empty string for an empty list,
  // which fails the comparison without a crash.
  QCOMPARE(kai.families().value(0), QStringLiteral("楷体_GB2312"));
  QVERIFY(kai.families().contains(QStringLiteral("KaiTi")));
  QVERIFY(kai.families().contains(QStringLiteral("AR PL UKai CN")));
  QVERIFY(kai.bold() && kai.underline());

  const QPixmap picture = form_->ProgramIcon->pixmap();
  QCOMPARE(picture.size(), QSize(32, 32));
  // The picture is 32 by 32 while the label is designed as 65 by 57, so without scaling it would
  // not fill its place.
  QVERIFY(form_->ProgramIcon->hasScaledContents());
  QCOMPARE(QImage(TForm1::ProgramPicture().toImage()).size(), QSize(32, 32));

  QLabel* contact = form_->Label7;
  QCOMPARE(contact->palette().color(QPalette::WindowText), QColor(Qt::blue));
  QVERIFY(contact->font().bold());
  QCOMPARE(contact->cursor().shape(), Qt::PointingHandCursor);
}

// Opens one of each kind of box and compares the texts that Qt itself supplies. Without the
// translation they would be in English, so the test is skipped then, not failed.
void WindowTest::qtTextsInChinese() {
  if (!translated_) QSKIP("Qt's Chinese translation (qt6-translations-l10n) is not installed");
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(100)));
  QVERIFY(QFile::setPermissions(In("film.avi"), QFile::ReadOwner));
  ModalBoxes boxes;
  // The message box of a refusal, and the question of a read-only source.
  Start(form_->TabSheet1);
  QTRY_VERIFY(!form_->OperationRunning());
  QCOMPARE(boxes.Seen().size(), size_t{1});
  QCOMPARE(boxes.Seen().back().buttons, QStringList{QStringLiteral("确定")});
  form_->Edit1->setText(In("film.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  boxes.Then(ModalBoxes::Click(QMessageBox::No));
  Start(form_->TabSheet1);
  QTRY_VERIFY(!form_->OperationRunning());
  QCOMPARE(boxes.Seen().back().name, QStringLiteral("QuestionBox"));
  // The button texts hold the mnemonics as they are set, with the ampersand, so "&Y" is part of
  // the comparison.
  QCOMPARE(boxes.Seen().back().buttons, (QStringList{"是(&Y)", "否(&N)"}));
  // A file dialog's captions.
  QStringList captions;
  // The captions are collected while the dialog is open, during the click below, so captions and
  // the answer both have to be there before it.
  boxes.Then(ModalBoxes::NoteCaptions(captions));
  QTest::mouseClick(form_->Spbut, Qt::LeftButton);
  QCOMPARE(captions, (QStringList{"打开", "查找范围：", "文件类型："}));
  // The type its list gives a folder, which Qt's translation leaves in English.
  QCOMPARE(QFileIconProvider().type(QFileInfo(dir_->path())), QStringLiteral("文件夹"));
  // A field's menu.
  std::unique_ptr<QMenu> menu(form_->Edit1->createStandardContextMenu());
  // Undo is the first entry of the field's menu. The text goes on after the caption with the
  // shortcut, so just its beginning is compared.
  QVERIFY(menu->actions().first()->text().startsWith(QStringLiteral("撤消")));
}

// The first two rows differ only in the way the address is activated. The other two fail in
// different ways, by a non-zero exit status and by a missing program, and must both end in the
// message box.
void WindowTest::contactLabelOpensMail_data() {
  QTest::addColumn<int>("opener");   // xdg-open's exit status; -1: no xdg-open
  QTest::addColumn<QString>("how");  // click, or Enter with the focus on the address
  QTest::addColumn<bool>("opened");
  QTest::newRow("mail program") << 0 << "click" << true;
  QTest::newRow("mail program, by keyboard") << 0 << "Enter" << true;
  // xdg-open is there, but nothing on this desktop takes a mailto address.
  QTest::newRow("xdg-open without a mail program") << 3 << "click" << false;
  QTest::newRow("no xdg-open, nor a mail program") << -1 << "click" << false;
}

void WindowTest::contactLabelOpensMail() {
  QFETCH(int, opener);
  QFETCH(QString, how);
  QFETCH(bool, opened);
  // A PATH of the test's own, with an xdg-open that notes what it is given.
  struct PathBack {
    QByteArray path = qgetenv("PATH");
    ~PathBack() { qputenv("PATH", path); }
  } back;
  // With the test's folder as the whole PATH, a program looked up by name is found there or not at
  // all, so a mail program of the desktop's own cannot start through xdg-open.
  qputenv("PATH", QFile::encodeName(dir_->path()));
  if (opener >= 0) {
    QVERIFY(FileBytes::Write(
        In("xdg-open"), QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"${0%/*}/opened\"\n"
                                       "exit %1\n")
                            .arg(opener)
                            .toUtf8()));
    QVERIFY(QFile::setPermissions(In("xdg-open"), QFile::ReadOwner | QFile::ExeOwner));
  } else {
    // Qt's own way then: a handler that it cannot call fails as a desktop without a mail
    // program does.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "NoSuchHandler");
    // The warning is expected: Qt Test keeps it out of the log, and fails the test if it does not
    // come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
  }
  form_->PageControl1->setCurrentWidget(form_->TabSheet3);
  ModalBoxes boxes;
  // A press that ends outside the label is no click, nor is a right click.
  QTest::mousePress(form_->Label7, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseRelease(form_->Label7, Qt::LeftButton, {}, QPoint(-20, 3));
  QTest::mouseClick(form_->Label7, Qt::RightButton, {}, QPoint(3, 3));
  if (how == QLatin1String("Enter")) {
    form_->Label7->setFocus();
    QTest::keyClick(form_->Label7, Qt::Key_Return);
  } else {
    QTest::mouseClick(form_->Label7, Qt::LeftButton, {}, QPoint(3, 3));
  }
  const QStringList box{QStringLiteral("无法打开邮件程序，请发信至：" TESMARIN_TEST_CONTACT "！")};
  // For an opened mail the list is empty from the start, so this passes at once and proves little;
  // the steps after it wait for the process and count the boxes again.
  QTRY_COMPARE(boxes.Texts(), opened ? QStringList{} : box);
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  // xdg-open runs as a process of its own, so its file may come late and is read again until it
  // matches. It is written in the failing case with status 3 too, as the script notes the address
  // before it exits.
  if (opener >= 0)
    QTRY_COMPARE(FileBytes::Read(In("opened")), QByteArray("mailto:" TESMARIN_TEST_CONTACT "\n"));
  // An opened mail asks nothing more: once xdg-open has ended and been answered, no box
  // is to come.
  QTRY_VERIFY_WITH_TIMEOUT(form_->findChildren<QProcess*>().isEmpty(), 60000);
  // Delivers what is still queued, so that a box asked for by the end of the process would be seen
  // before the count.
  QCoreApplication::sendPostedEvents();
  QCOMPARE(boxes.Seen().size(), size_t(opened ? 0 : 1));
}

void WindowTest::contactLabelCopiesAddress() {
  form_->PageControl1->setCurrentWidget(form_->TabSheet3);
  ModalBoxes boxes;
  // Given before the event is sent, because the menu opens and is answered while the label handles
  // it.
  boxes.Then(ModalBoxes::Pick(QStringLiteral("复制地址")));
  // What a right click or the menu key sends.
  const QPoint inside(3, 3);
  QContextMenuEvent request(QContextMenuEvent::Mouse, inside, form_->Label7->mapToGlobal(inside));
  QApplication::sendEvent(form_->Label7, &request);
  QCOMPARE(boxes.Seen().size(), size_t{1});
  // The menu is to have this one entry and no others, such as the ones Qt offers for selectable
  // text.
  QCOMPARE(boxes.Seen().front().buttons, QStringList{QStringLiteral("复制地址")});
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral(TESMARIN_TEST_CONTACT));
}

// Tries the same sentence once and forty times over: the short text must stay on one line, the
// long one must wrap close to half the screen's width.
void WindowTest::messageBoxWrapsAtHalfTheScreen() {
  const int half = form_->screen()->availableGeometry().width() / 2;
  const QFontMetrics metrics(form_->font());
  const QString sentence = QStringLiteral("请指定文件的保存路径和名字！");
  for (const int repeats : {1, 40}) {
    MessageDialog box(QStringLiteral("caption"), sentence.repeated(repeats));
    // Lets the box take its final size without being shown.
    box.adjustSize();
    const QLabel* label = box.findChild<QLabel*>(QStringLiteral("text"));
    QVERIFY(label != nullptr);
    // Whole division, so a few spare pixels add no line: a label 20 pixels high with a line
    // spacing of 16 counts as one.
    const int lines = label->height() / QFontMetrics(label->font()).lineSpacing();
    if (repeats == 1) {
      QCOMPARE(lines, 1);  // a short text keeps its own width
      QVERIFY(label->width() < half);
    } else {
      QVERIFY(lines > 1);
      QVERIFY(label->width() <= half);
      // Also a lower limit: the label may fall short of half the screen by less than one sentence,
      // so a box that wraps far too early fails as well.
      QVERIFY(label->width() > half - metrics.horizontalAdvance(sentence));
    }
    QVERIFY(box.width() < half + 100);
  }
}

// The captions run from none to 200 wide letters, meant to be wider than a screen, to test both
// ends of the width rule. The last row has a normal caption but a text that wraps.
void WindowTest::messageBoxShowsItsCaption_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("text");
  const QString shortText = QStringLiteral("已取消！");
  QTest::newRow("application title") << "Tesmarin" << shortText;
  QTest::newRow("no caption") << "" << shortText;
  QTest::newRow("caption wider than the screen") << QString(200, u'W') << shortText;
  QTest::newRow("long text") << "Tesmarin"
                             << QStringLiteral("请指定文件的保存路径和名字！").repeated(40);
}

void WindowTest::messageBoxShowsItsCaption() {
  QFETCH(QString, caption);
  QFETCH(QString, text);
  const int screenWidth = form_->screen()->availableGeometry().width();
  MessageDialog box(caption, text);
  box.adjustSize();
  // Room for the caption in the title font, the window icon and three buttons as wide
  // as the title bar is high; never more than the screen.
  const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight);
  // With a title bar 24 pixels high and a caption of 60, the box needs 60 + 4 * 24 = 156 pixels:
  // one square for the icon and three for the buttons.
  const int needed =
      QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont)).horizontalAdvance(caption) +
      4 * titleBar;
  // When the caption needs more than the screen has, the screen's width is enough; the next check
  // forbids going past it.
  QVERIFY2(box.width() >= std::min(needed, screenWidth), qPrintable(QString::number(box.width())));
  QVERIFY(box.width() <= screenWidth);
  // The text sits in the middle, over the button.
  const QLabel* label = box.findChild<QLabel*>(QStringLiteral("text"));
  const QPushButton* ok = box.findChild<QPushButton*>(QStringLiteral("ok"));
  QVERIFY(label != nullptr && ok != nullptr);
  const QFontMetrics metrics(label->font());
  // The label can be wider than its text, so its own middle says little. This works out the
  // rectangle the wrapped text takes and places it inside the label by the label's alignment.
  const QRect inked = QStyle::alignedRect(
      Qt::LeftToRight, label->alignment(),
      metrics.boundingRect(label->contentsRect(), Qt::TextWordWrap, text).size(),
      label->contentsRect());
  // The text's middle is mapped from the label to the box before it is compared with the button's.
  // Two pixels either way allow for rounding in the centring.
  QVERIFY(qAbs(label->mapTo(&box, inked.center()).x() - ok->geometry().center().x()) <= 2);
}

// From /opt/x.y/TESMARIN.Bin.exe the file name is TESMARIN.Bin.exe, which is cut at its first dot
// to TESMARIN and then put in lower case after the first letter: Tesmarin. The dot in the folder's
// name does not count. A name that begins with a dot leaves nothing, so the title is empty.
void WindowTest::applicationTitle_data() {
  QTest::addColumn<QString>("program");
  QTest::addColumn<QString>("title");
  QTest::newRow("plain") << "/usr/bin/tesmarin"
                         << "tesmarin";
  QTest::newRow("cut at the first dot") << "/opt/x.y/TESMARIN.Bin.exe"
                                        << "Tesmarin";
  QTest::newRow("first letter kept") << "/a/tesMarin"
                                     << "tesmarin";
  // The lower case has to work on characters and not on bytes or ASCII alone; the first letter
  // stays a capital here as well.
  QTest::newRow("non-ASCII") << "/a/ÄBC"
                             << "Äbc";
  QTest::newRow("dot first") << "/a/.hidden"
                             << "";
}

void WindowTest::applicationTitle() {
  QFETCH(QString, program);
  QFETCH(QString, title);
  QCOMPARE(AppTitle::FromProgramPath(program), title);
}

void WindowTest::percentInBarAndTitle_data() {
  QTest::addColumn<qulonglong>("done");
  QTest::addColumn<qulonglong>("total");
  QTest::addColumn<int>("percent");
  // Whole percents, rounded down where the bar's steps would round up: the title and the
  // bar say the same, and 100 only once every byte is there.
  QTest::newRow("start") << 0ull << 2000ull << 0;
  // 4999 of 10000 is 49.99 %, shown as 49, and 1999 of 2000 is 99.95 %, shown as 99. Rounding to
  // the nearest would give 50 and 100. The ull suffix matters because Qt Test wants values of
  // exactly the column's type.
  QTest::newRow("just under half") << 4999ull << 10000ull << 49;
  QTest::newRow("just under the end") << 1999ull << 2000ull << 99;
  QTest::newRow("end") << 2000ull << 2000ull << 100;
}

// Feeds the same two numbers to the title and to the progress strip, on a bare window that is not
// shown, and expects the same percentage from both.
void WindowTest::percentInBarAndTitle() {
  QFETCH(qulonglong, done);
  QFETCH(qulonglong, total);
  QFETCH(int, percent);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Tesmarin"));
  // The window has its title before RunTitle is made, and that title must still stand behind the
  // percentage at the end. The callback has nothing to do in this test.
  RunTitle title(&window, [](QWidget*) {});
  ProgressStrip strip(&window, QStringLiteral("Strip"));
  title.SetBusy(true);
  title.Update(done, total);
  strip.Update(done, total);
  const QString shown = QStringLiteral("%1%").arg(percent);
  QCOMPARE(strip.Bar()->text(), shown);
  // The percentage goes in front, parted from the title by an en dash with blanks around it and
  // not a hyphen: "49% – Tesmarin".
  QCOMPARE(window.windowTitle(), shown + QStringLiteral(" – Tesmarin"));
}

// Creates the QApplication before any slot runs, which initTestCase relies on when it takes the
// application's instance. The moc file is included below because the class with Q_OBJECT is
// declared in a source file and not in a header.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
