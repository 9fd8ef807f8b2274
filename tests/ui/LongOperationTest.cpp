// Long operations in the window: with the run held at its drive, a step at a time, the
// window stays alive, shows the progress, locks its fields and can cancel; short ones do
// not flicker.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>

#include "FileBytes.h"
#include "ModalBoxes.h"
#include "ProgressStrip.h"
#include "StepGate.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "engine/sys/FaultSeam.h"

using tesmarin::SysCall;
using tesmarin::testing::FolderSnapshot;
using tesmarin::testing::StepGate;

class LongOperationTest : public WindowFixture {
  Q_OBJECT

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void init();

  void slowCopy_data();
  void slowCopy();
  void cancel_data();
  void cancel();
  void shortOperationDoesNotFlicker();
  void closingCancels();
  void destroyingCancels();
  void noTextCursorInADisabledField();
  void attentionWhenLookedAway_data();
  void attentionWhenLookedAway();

 private:
  // A source of 8 MiB and its set of 512 KiB pieces, in the test's folder.
  void MakeSourceAndSet();
  // Every call that moves bytes (a copy, a write) waits at the gate until the test lets
  // it on: a run lasts as long as the test wants, on any machine.
  static void HoldTheDrive(StepGate& gate) {
    gate.HoldEach(SysCall::Copy);
    gate.HoldEach(SysCall::Write);
  }
  // Starts the page's run, held at the gate, which opens when the run is told to stop.
  void StartHeld(QWidget* page, StepGate& gate);
  // Lets the held run on a call at a time until seen() holds, and says whether it did
  // before the run ended. Before each step the run stands for longer than the progress
  // interval, so every step's bytes are reported as soon as they are moved; a slow
  // machine only makes it stand longer. each() runs before every step.
  bool StepUntil(StepGate& gate, const std::function<bool()>& seen,
                 const std::function<void()>& each = {});
  QWidget* Page(bool split) const { return split ? form_->TabSheet1 : form_->TabSheet2; }
  QWidget* CancelButton(bool split) const {
    return split ? static_cast<QWidget*>(form_->SplitCancel) : form_->JoinCancel;
  }
  QList<QWidget*> Controls() const;

  QByteArray content_;
  int paints_ = 0;
  int enabledChanges_ = 0;
};

bool LongOperationTest::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Paint) ++paints_;
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show) ++enabledChanges_;
  return false;
}

void LongOperationTest::init() {
  WindowFixture::init();
  paints_ = enabledChanges_ = 0;
}

void LongOperationTest::MakeSourceAndSet() {
  content_ = FileBytes::Pattern(qint64{8} << 20);
  QVERIFY(FileBytes::Write(In("film.avi"), content_));
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("set")));
  const qint64 piece = 512 << 10;
  for (qint64 k = 0; k * piece <= content_.size(); ++k)
    QVERIFY(FileBytes::Write(In(QStringLiteral("set/film.avi.dp%1").arg(k)),
                             content_.mid(k * piece, piece)));
  form_->Edit1->setText(In("film.avi"));
  form_->Edit2->setText(QStringLiteral("512"));
  form_->Edit3->setText(In("set/film.avi.dp0"));
  form_->Edit4->setText(In("joined.avi"));
}

void LongOperationTest::StartHeld(QWidget* page, StepGate& gate) {
  HoldTheDrive(gate);
  Start(page);
  gate.OpenOnStop(form_->Runs().Stop());
}

bool LongOperationTest::StepUntil(StepGate& gate, const std::function<bool()>& seen,
                                  const std::function<void()>& each) {
  constexpr int kStandMs = 100;  // twice the progress interval
  // A 16-piece run makes fewer calls than this.
  for (int step = 0; step < 1000; ++step) {
    if (QTest::qWaitFor(seen, kStandMs)) return true;
    if (!form_->OperationRunning()) return false;
    if (each) each();
    gate.Step();
    const bool taken = QTest::qWaitFor(
        [&] { return gate.Unused() == 0 || !form_->OperationRunning(); }, 60000);
    if (!taken) return false;
  }
  return seen();
}

QList<QWidget*> LongOperationTest::Controls() const {
  return {form_->Edit1, form_->Edit2, form_->Edit3, form_->Edit4,  form_->Spbut,
          form_->Split, form_->jbut,  form_->jsave, form_->joinbut};
}

void LongOperationTest::slowCopy_data() {
  QTest::addColumn<bool>("split");
  QTest::newRow("split") << true;
  QTest::newRow("join") << false;
}

void LongOperationTest::slowCopy() {
  QFETCH(bool, split);
  MakeSourceAndSet();
  ProgressStrip* strip = split ? form_->SplitProgress : form_->JoinProgress;
  QWidget* startButton = split ? static_cast<QWidget*>(form_->Split) : form_->joinbut;
  strip->Bar()->installEventFilter(this);

  // The test's timer keeps firing while the bytes move; the title shows how far they are.
  int ticksWhileCopying = 0;
  QStringList titles;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&] {
    if (!form_->OperationRunning() || !CancelButton(split)->isVisible() ||
        QApplication::activeModalWidget() != nullptr)
      return;
    ++ticksWhileCopying;
    // The plain title stands before the first report and again once the end is near (it is
    // cleared before the end's box opens); in between, only percentages.
    if (form_->windowTitle() == QStringLiteral("Tesmarin")) return;
    if (titles.value(titles.size() - 1) != form_->windowTitle()) titles << form_->windowTitle();
  });
  ticker.start(20);

  int barAtMessage = -1;
  bool stillShownAtMessage = false;
  QString titleAtMessage, speedAtMessage = QStringLiteral("unseen");
  ModalBoxes boxes;
  boxes.Then([&](QWidget* box) {
    barAtMessage = strip->Bar()->value();
    stillShownAtMessage = strip->Bar()->isVisible();
    titleAtMessage = form_->windowTitle();
    speedAtMessage = strip->Text()->text();
    ModalBoxes::Press(Qt::Key_Return)(box);
  });
  StepGate gate;
  StartHeld(Page(split), gate);

  // After a moment the page shows the copy: a bar, a cancel button, locked fields.
  QTRY_VERIFY_WITH_TIMEOUT(CancelButton(split)->isVisible(), 60000);
  QVERIFY(startButton->isHidden());
  QVERIFY(strip->Bar()->isVisible() && strip->Text()->isVisible());
  for (QWidget* control : Controls())
    QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
  QVERIFY(form_->PageControl1->tabBar()->isEnabled());
  const QSize size = form_->size();
  // The bar moves, the speed and time left appear beside it, and the title follows.
  QVERIFY(StepUntil(gate, [&] {
    return strip->Bar()->value() > 0 && strip->Text()->text().contains(QStringLiteral("剩余")) &&
           titles.size() >= 2;
  }));
  QVERIFY2(strip->Bar()->value() < strip->Bar()->maximum(), "the run was to be held mid-copy");

  gate.Open();
  QTRY_VERIFY_WITH_TIMEOUT(!form_->OperationRunning(), 60000);
  QVERIFY2(ticksWhileCopying >= 5, qPrintable(QString::number(ticksWhileCopying)));
  // "53% – Tesmarin", rising; and the title as it was once the run is over.
  const QRegularExpression percentTitle(QStringLiteral("^(\\d{1,3})% – Tesmarin$"));
  QVERIFY2(titles.size() >= 2, qPrintable(titles.join(u'|')));
  int last = -1;
  for (const QString& title : titles) {
    const QRegularExpressionMatch match = percentTitle.match(title);
    QVERIFY2(match.hasMatch(), qPrintable(title));
    QVERIFY2(match.captured(1).toInt() > last && match.captured(1).toInt() <= 100,
             qPrintable(title));
    last = match.captured(1).toInt();
  }
  QCOMPARE(form_->windowTitle(), QStringLiteral("Tesmarin"));
  QVERIFY2(paints_ >= 2, qPrintable(QString::number(paints_)));
  QCOMPARE(form_->size(), size);

  // The success message came last, over a full bar.
  QCOMPARE(boxes.Texts(),
           QStringList{split ? QStringLiteral("分割成功！") : QStringLiteral("合并成功！")});
  QVERIFY(stillShownAtMessage);
  QCOMPARE(barAtMessage, strip->Bar()->maximum());
  // Behind the box, no stale percentage, speed or time left.
  QCOMPARE(titleAtMessage, QStringLiteral("Tesmarin"));
  QCOMPARE(speedAtMessage, QString());

  // And everything is back.
  for (QWidget* control : Controls())
    QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
  QVERIFY(!startButton->isHidden() && CancelButton(split)->isHidden());
  QVERIFY(strip->Bar()->isHidden() && strip->Text()->isHidden());
  if (split) {
    QCOMPARE(FileBytes::Read(In("film.avi.dp15")), content_.right(512 << 10));
    QCOMPARE(FileBytes::Read(In("film.avi.dp16")), QByteArray());
  } else {
    QCOMPARE(FileBytes::Read(In("joined.avi")), content_);
  }
}

void LongOperationTest::cancel_data() {
  QTest::addColumn<bool>("split");
  QTest::addColumn<bool>("escape");
  QTest::newRow("split, cancel button") << true << false;
  QTest::newRow("split, Esc") << true << true;
  QTest::newRow("join, cancel button") << false << false;
  QTest::newRow("join, Esc") << false << true;
}

void LongOperationTest::cancel() {
  QFETCH(bool, split);
  QFETCH(bool, escape);
  MakeSourceAndSet();
  const auto before = FolderSnapshot::Of(FileBytes::Native(dir_->path()));
  const auto setBefore = FolderSnapshot::Of(FileBytes::Native(In("set")));
  ProgressStrip* strip = split ? form_->SplitProgress : form_->JoinProgress;
  QString titleAtMessage, speedAtMessage = QStringLiteral("unseen");
  ModalBoxes boxes;
  boxes.Then([&](QWidget* box) {
    titleAtMessage = form_->windowTitle();
    speedAtMessage = strip->Text()->text();
    ModalBoxes::Press(Qt::Key_Return)(box);
  });
  StepGate gate;
  StartHeld(Page(split), gate);
  QTRY_VERIFY_WITH_TIMEOUT(CancelButton(split)->isVisible(), 60000);
  QVERIFY(StepUntil(gate, [&] {
    return strip->Bar()->value() > 0 &&
           form_->windowTitle().endsWith(QStringLiteral("% – Tesmarin"));
  }));

  // The cancel reaches the run while it waits at the gate, which then lets it go on.
  if (escape)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  else
    QTest::mouseClick(CancelButton(split), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!form_->OperationRunning(), 60000);

  QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("已取消！")});
  QCOMPARE(boxes.Seen().front().name, QStringLiteral("MessageBox"));
  QCOMPARE(titleAtMessage, QStringLiteral("Tesmarin"));
  QCOMPARE(speedAtMessage, QString());
  // Nothing left behind, nothing changed.
  QCOMPARE(FolderSnapshot::Of(FileBytes::Native(dir_->path())), before);
  QCOMPARE(FolderSnapshot::Of(FileBytes::Native(In("set"))), setBefore);
  for (QWidget* control : Controls())
    QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
}

void LongOperationTest::shortOperationDoesNotFlicker() {
  // A run that ends before the busy look's delay is a short one: with a delay longer than
  // any run of this test could take on any machine, it is short by construction.
  form_->Runs().SetBusyDelay(std::chrono::hours(1));
  QVERIFY(FileBytes::Write(In("small.avi"), FileBytes::Pattern(3000)));
  form_->Edit1->setText(In("small.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  form_->PageControl1->setCurrentWidget(form_->TabSheet1);
  for (QWidget* watched : Controls()) watched->installEventFilter(this);
  form_->SplitCancel->installEventFilter(this);
  form_->SplitProgress->Bar()->installEventFilter(this);

  ModalBoxes boxes;
  Start(form_->TabSheet1);
  // A second start before the first has ended is refused.
  QTest::mouseClick(form_->Split, Qt::LeftButton);
  QTest::mouseClick(form_->joinbut, Qt::LeftButton);
  QTRY_VERIFY(!form_->OperationRunning());
  QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("分割成功！")});
  QCOMPARE(enabledChanges_, 0);
  QVERIFY(QFile::exists(In("small.avi.dp2")));
}

void LongOperationTest::closingCancels() {
  MakeSourceAndSet();
  const auto before = FolderSnapshot::Of(FileBytes::Native(dir_->path()));
  ModalBoxes boxes;
  StepGate gate;
  StartHeld(form_->TabSheet1, gate);
  QTRY_VERIFY_WITH_TIMEOUT(form_->SplitCancel->isVisible(), 60000);

  // The window closes at once (and with it the program: see ProcessTest); the split is
  // undone behind it without a word.
  QVERIFY(form_->close());
  QVERIFY(!form_->isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(!form_->OperationRunning(), 60000);
  QVERIFY(boxes.Seen().empty());
  QCOMPARE(FolderSnapshot::Of(FileBytes::Native(dir_->path())), before);
  QVERIFY(form_->close());
}

void LongOperationTest::destroyingCancels() {
  MakeSourceAndSet();
  const auto before = FolderSnapshot::Of(FileBytes::Native(dir_->path()));
  ModalBoxes boxes;
  StepGate gate;
  StartHeld(form_->TabSheet1, gate);
  QTRY_VERIFY_WITH_TIMEOUT(form_->SplitCancel->isVisible(), 60000);
  // Even a window that goes away at once stops its split and leaves nothing behind, and
  // says nothing more.
  delete form_;
  form_ = nullptr;
  QCOMPARE(FolderSnapshot::Of(FileBytes::Native(dir_->path())), before);
  QVERIFY(boxes.Seen().empty());
}

void LongOperationTest::noTextCursorInADisabledField() {
  MakeSourceAndSet();
  form_->PageControl1->setCurrentWidget(form_->TabSheet2);
  form_->Edit4->setFocus();
  ModalBoxes boxes;
  StepGate gate;
  HoldTheDrive(gate);
  // Enter in the field starts the join.
  QTest::keyClick(form_->Edit4, Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(form_->JoinCancel->isVisible(), 60000);
  // While the fields are disabled, none of them holds the focus (and its blinking cursor),
  // at any step of the copy.
  bool focusLeftAField = false;
  int checks = 0;
  const auto check = [&] {
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    focusLeftAField = focusLeftAField || (field != nullptr && !field->isEnabled());
    for (QLineEdit* each : form_->findChildren<QLineEdit*>())
      focusLeftAField = focusLeftAField || (!each->isEnabled() && each->hasFocus());
    ++checks;
  };
  QVERIFY(StepUntil(gate, [&] { return checks >= 8; }, check));
  QVERIFY(!focusLeftAField);
  gate.Open();
  QTRY_VERIFY_WITH_TIMEOUT(!form_->OperationRunning(), 60000);
  QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("合并成功！")});
  // And back where it was. (The offscreen platform leaves the window inactive once the
  // box has gone: the window's own focus is the one it gets back.)
  QCOMPARE(form_->focusWidget(), form_->Edit4);
}

void LongOperationTest::attentionWhenLookedAway_data() {
  QTest::addColumn<bool>("away");
  QTest::addColumn<bool>("busy");  // the run lasts until the window looks busy
  QTest::newRow("window active") << false << false;
  QTest::newRow("another window active") << true << false;
  QTest::newRow("window active, busy look") << false << true;
  QTest::newRow("another window active, busy look") << true << true;
}

void LongOperationTest::attentionWhenLookedAway() {
  QFETCH(bool, away);
  QFETCH(bool, busy);
  QVERIFY(FileBytes::Write(In("small.avi"), FileBytes::Pattern(3000)));
  form_->Edit1->setText(In("small.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  form_->PageControl1->setCurrentWidget(form_->TabSheet1);
  // A run that ends before the window looks busy, on any machine; or one held until then.
  if (!busy) form_->Runs().SetBusyDelay(std::chrono::hours(1));
  QList<QWidget*> alerted;
  form_->Alert = [&](QWidget* window) { alerted << window; };
  QWidget elsewhere;
  if (away) {
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QVERIFY(!form_->isActiveWindow());
  }

  ModalBoxes boxes;
  StepGate gate;
  if (busy) HoldTheDrive(gate);
  form_->Split->click();
  if (busy) {
    QTRY_VERIFY_WITH_TIMEOUT(form_->SplitCancel->isVisible(), 60000);
    QCOMPARE(alerted, QList<QWidget*>{});
    gate.Open();
  }
  QTRY_VERIFY_WITH_TIMEOUT(!form_->OperationRunning(), 60000);
  QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("分割成功！")});
  // Asked for when the run's end comes to the box, not after the user has closed it.
  QCOMPARE(alerted, away ? QList<QWidget*>{form_} : QList<QWidget*>{});
}

QTEST_MAIN(LongOperationTest)
#include "LongOperationTest.moc"
