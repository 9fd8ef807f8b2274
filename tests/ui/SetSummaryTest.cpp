// The join page's line about the set that Edit3's piece belongs to: what it says of a
// whole, a damaged and a verified set, how it follows Edit3, how it gives way to a
// join, and the repair it offers for a set that its recovery pieces can mend.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "ElidedLabel.h"
#include "FileBytes.h"
#include "ModalBoxes.h"
#include "ProgressStrip.h"
#include "RecoveryChoice.h"
#include "SetLook.h"
#include "SetWatch.h"
#include "StepGate.h"
#include "Unit1.h"
#include "VerdictNotices.h"
#include "WindowFixture.h"
#include "engine/api/Engine.h"

using tesmarin::SysCall;
using tesmarin::testing::FolderSnapshot;
using tesmarin::testing::StepGate;

class SetSummaryTest : public WindowFixture {
  Q_OBJECT

 private Q_SLOTS:
  void summary_data();
  void summary();
  void followsEdit3();
  void elided_data();
  void elided();
  void followsTheDisk_data();
  void followsTheDisk();
  void givesWayToAJoin();
  void repairOffer_data();
  void repairOffer();

 private:
  // film.avi of 2,500 bytes split at 1 KB into set/, with its checksum list if asked, and
  // recovery pieces for that many lost pieces.
  void MakeSet(bool list, int recovery = 0);
  QString Summary() const { return form_->SetSummary->FullText(); }
  // Waits until every look at the set has said all it will.
  bool LooksSaidAll() const {
    return QTest::qWaitFor([this] { return form_->Looks().Idle(); }, 60000);
  }
  // With the look's reads held at gate, lets them on one at a time until the line says
  // text: the look is then held at its next read.
  bool StepLookUntil(StepGate& gate, const QString& text) const;
};

bool SetSummaryTest::StepLookUntil(StepGate& gate, const QString& text) const {
  return QTest::qWaitFor(
      [&] {
        // Whatever the look said before it came to the gate is shown before the next step.
        QCoreApplication::sendPostedEvents();
        if (Summary() == text) return true;
        if (gate.Waiting() > 0 && gate.Unused() == 0) gate.Step();
        return false;
      },
      60000);
}

void SetSummaryTest::MakeSet(bool list, int recovery) {
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("set")));
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(2500)));
  VerdictNotices notices;
  tesmarin::SplitRequest request{FileBytes::Native(In("film.avi")), "1",
                                 FileBytes::Native(In("set")), list};
  request.recovery = recovery;
  const tesmarin::Outcome outcome = tesmarin::Engine::Split(request, {notices});
  QCOMPARE(int(outcome.kind), int(tesmarin::Outcome::Kind::Done));
}

void SetSummaryTest::summary_data() {
  QTest::addColumn<bool>("list");
  QTest::addColumn<QString>("change");  // done to the set before Edit3 names it, in order
  QTest::addColumn<QString>("piece");   // Edit3, in set/
  QTest::addColumn<QString>("said");
  const QString count = QStringLiteral("3 个分割文件，共 2.50 KB");
  QTest::newRow("whole") << false << ""
                         << "film.avi.dp0" << QStringLiteral("长度无误：") + count;
  QTest::newRow("whole, from a later piece")
      << false << ""
      << "film.avi.dp2" << QStringLiteral("长度无误：") + count;
  QTest::newRow("verified") << true << ""
                            << "film.avi.dp0" << QStringLiteral("校验和一致：") + count;
  QTest::newRow("damaged") << true << "damage dp1"
                           << "film.avi.dp0"
                           << QStringLiteral(
                                  "无法合并：分割文件 film.avi.dp1 已损坏，校验和不符！");
  QTest::newRow("missing piece") << false << "remove dp1"
                                 << "film.avi.dp0"
                                 << QStringLiteral("无法合并：缺少分割文件 film.avi.dp1！");
  QTest::newRow("missing last piece")
      << true << "remove dp2"
      << "film.avi.dp0" << QStringLiteral("无法合并：缺少分割文件 film.avi.dp2！");
  QTest::newRow("truncated piece")
      << false << "truncate dp1"
      << "film.avi.dp0" << QStringLiteral("无法合并：分割文件 film.avi.dp1 不完整！");
  // Said, not asked: the join asks, if the user goes on.
  QTest::newRow("last piece may be missing")
      << false << "remove dp2, fill dp1"
      << "film.avi.dp0" << QStringLiteral("合并前将询问：可能缺少分割文件 film.avi.dp2！");
  QTest::newRow("unusable list") << true << "empty list"
                                 << "film.avi.dp0"
                                 << QStringLiteral(
                                        "无法合并：校验文件 film.avi.dp.sha256 是空的！");
  QTest::newRow("no piece") << false << ""
                            << "film.avi"
                            << "";
  QTest::newRow("missing") << false << ""
                           << "other.avi.dp0"
                           << "";
}

void SetSummaryTest::summary() {
  QFETCH(bool, list);
  QFETCH(QString, change);
  QFETCH(QString, piece);
  QFETCH(QString, said);
  MakeSet(list);
  for (const QString& step : change.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
    const QString verb = step.section(u' ', 0, 0);
    const QString file = In(QStringLiteral("set/film.avi.") + step.section(u' ', 1));
    if (verb == QLatin1String("damage")) {
      QByteArray bytes = FileBytes::Read(file);
      bytes[500] = char(bytes[500] ^ 1);
      QVERIFY(FileBytes::Write(file, bytes));
    } else if (verb == QLatin1String("remove")) {
      QVERIFY(QFile::remove(file));
    } else if (verb == QLatin1String("truncate")) {
      QVERIFY(QFile::resize(file, 1000));
    } else if (verb == QLatin1String("fill")) {  // as long as piece 0
      QVERIFY(QFile::resize(file, 1024));
    } else if (verb == QLatin1String("empty")) {
      QVERIFY(FileBytes::Write(In("set/film.avi.dp.sha256"), ""));
    }
  }
  const auto before = FolderSnapshot::Of(FileBytes::Native(In("set")));

  form_->Edit3->setText(In("set/") + piece);
  QTRY_COMPARE(Summary(), said);
  // It stays: a look says its last word once.
  QVERIFY(LooksSaidAll());
  QCOMPARE(Summary(), said);
  // Nothing is written, and no box opens.
  QCOMPARE(FolderSnapshot::Of(FileBytes::Native(In("set"))), before);
}

void SetSummaryTest::followsEdit3() {
  MakeSet(true);
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("plain")));
  QVERIFY(QFile::copy(In("set/film.avi.dp0"), In("plain/film.avi.dp0")));
  QVERIFY(QFile::copy(In("set/film.avi.dp1"), In("plain/film.avi.dp1")));
  QVERIFY(QFile::copy(In("set/film.avi.dp2"), In("plain/film.avi.dp2")));
  // Checking the bytes takes a while on a slow drive; the line says so meanwhile. Here the
  // check is held at its reads, and let go once it is told to stop.
  StepGate gate;
  gate.HoldEach(SysCall::Read);
  form_->Edit3->setText(In("set/film.avi.dp0"));
  QVERIFY(StepLookUntil(gate, QStringLiteral("正在校验 3 个分割文件，共 2.50 KB…")));
  gate.OpenOnStop(form_->Looks().Current());
  // Another piece named: the check of the first set stops, and its verdict never shows.
  QStringList said;
  connect(&form_->Looks(), &SetLook::found, this,
          [&](const QString& verdict, const QString& details) { said << verdict + details; });
  form_->Edit3->setText(In("plain/film.avi.dp0"));
  QTRY_COMPARE(Summary(), QStringLiteral("长度无误：3 个分割文件，共 2.50 KB"));
  QVERIFY(LooksSaidAll());
  QCOMPARE(Summary(), QStringLiteral("长度无误：3 个分割文件，共 2.50 KB"));
  QCOMPARE(said, QStringList{QStringLiteral("长度无误：3 个分割文件，共 2.50 KB")});
  // Cleared for anything that names no piece.
  form_->Edit3->clear();
  QTRY_VERIFY(Summary().isEmpty());
  QVERIFY(form_->SetSummary->text().isEmpty() && form_->SetSummary->toolTip().isEmpty());
}

void SetSummaryTest::elided_data() {
  QTest::addColumn<QString>("verdict");
  QTest::addColumn<QString>("details");
  QTest::addColumn<QString>("first");       // the first line
  QTest::addColumn<QStringList>("second");  // parts that the second line shows, in order
  QTest::newRow("fits") << QStringLiteral("长度无误：") << QStringLiteral("3 个分割文件")
                        << QStringLiteral("长度无误：3 个分割文件") << QStringList{};
  // Too long for one line: the verdict above its details.
  QTest::newRow("verdict above details")
      << QStringLiteral("无法重建：") << QStringLiteral("film.avi.dp0、film.avi.dp1")
      << QStringLiteral("无法重建：") << QStringList{"film.avi.dp0、film.avi.dp1"};
  // Too long for two: the verdict whole, and of a long name its start and its end, the
  // piece's number.
  QTest::newRow("long name")
      << QStringLiteral("无法合并：")
      << QStringLiteral(
             "分割文件 一个名字很长很长很长很长很长很长的电影.avi.dp12 已损坏，校验和不符！")
      << QStringLiteral("无法合并：") << QStringList{"分割文件 一个", "…", ".dp12", "…"};
  QTest::newRow("long name at the end")
      << QStringLiteral("无法合并：")
      << QStringLiteral("缺少分割文件 一个名字很长很长很长很长很长很长很长很长的电影.avi.dp12！")
      << QStringLiteral("无法合并：") << QStringList{"缺少分割文件 一个", "…", ".dp12！"};
}

void SetSummaryTest::elided() {
  QFETCH(QString, verdict);
  QFETCH(QString, details);
  QFETCH(QString, first);
  QFETCH(QStringList, second);
  ElidedLabel* label = form_->SetSummary;
  label->SetFullText(verdict, details);
  QCOMPARE(label->toolTip(), verdict + details);
  const QStringList lines = label->text().split(u'\n');
  QCOMPARE(lines.size(), second.isEmpty() ? 1 : 2);
  QCOMPARE(lines.first(), first);
  for (const QString& line : lines)
    QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width());
  if (second.isEmpty()) return;
  const QString line = lines.last();
  QVERIFY2(line.startsWith(second.first()), qPrintable(line));
  QVERIFY2(line.endsWith(second.last()), qPrintable(line));
  qsizetype at = 0;
  for (const QString& part : second) {
    at = line.indexOf(part, at);
    QVERIFY2(at >= 0, qPrintable(line + QStringLiteral(" lacks ") + part));
  }
}

void SetSummaryTest::followsTheDisk_data() {
  QTest::addColumn<bool>("list");
  QTest::addColumn<QString>("before");  // done before Edit3 names the set
  QTest::addColumn<QString>("after");   // done while the window shows its line
  QTest::addColumn<QString>("said");
  const QString count = QStringLiteral("3 个分割文件，共 2.50 KB");
  QTest::newRow("a missing piece copied in")
      << false << "remove dp1"
      << "restore dp1" << QStringLiteral("长度无误：") + count;
  QTest::newRow("a piece removed")
      << false << ""
      << "remove dp1" << QStringLiteral("无法合并：缺少分割文件 film.avi.dp1！");
  QTest::newRow("a short piece written to its end")
      << false << "truncate dp1"
      << "restore dp1" << QStringLiteral("长度无误：") + count;
  QTest::newRow("a piece damaged in place")
      << true << ""
      << "damage dp2" << QStringLiteral("无法合并：分割文件 film.avi.dp2 已损坏，校验和不符！");
  QTest::newRow("the checksum list copied in")
      << true << "remove dp.sha256"
      << "restore dp.sha256" << QStringLiteral("校验和一致：") + count;
}

void SetSummaryTest::followsTheDisk() {
  QFETCH(bool, list);
  QFETCH(QString, before);
  QFETCH(QString, after);
  QFETCH(QString, said);
  MakeSet(list);
  const auto file = [this](const QString& step) {
    return In(QStringLiteral("set/film.avi.") + step.section(u' ', 1));
  };
  QMap<QString, QByteArray> kept;
  const auto change = [&](const QString& step) {
    if (step.isEmpty()) return;
    const QString verb = step.section(u' ', 0, 0), path = file(step);
    if (!kept.contains(path)) kept[path] = FileBytes::Read(path);
    if (verb == QLatin1String("remove")) QVERIFY(QFile::remove(path));
    if (verb == QLatin1String("truncate")) QVERIFY(QFile::resize(path, 1000));
    if (verb == QLatin1String("restore")) QVERIFY(FileBytes::Write(path, kept[path]));
    if (verb == QLatin1String("damage")) {
      QByteArray bytes = kept[path];
      bytes[100] = char(bytes[100] ^ 1);
      QVERIFY(FileBytes::Write(path, bytes));
    }
  };
  change(before);
  form_->Edit3->setText(In("set/film.avi.dp0"));
  QTRY_VERIFY(!Summary().isEmpty() && !Summary().startsWith(QStringLiteral("正在校验")));
  const QString first = Summary();
  change(after);
  QTRY_COMPARE(Summary(), said);
  QVERIFY(first != said);
  // And then it stays: a look at the set, with its lock file, calls for no other. Once
  // every look has said all, a hidden file of the test's own is the last the watch hears
  // of the folder: once it has settled after that, it has weighed the looks' own files.
  QSignalSpy changed(&form_->Watch(), &SetWatch::changed);
  QSignalSpy found(&form_->Looks(), &SetLook::found);
  QVERIFY(LooksSaidAll());
  QSignalSpy settled(&form_->Watch(), &SetWatch::settled);
  QVERIFY(FileBytes::Write(In("set/.last-word"), "x"));
  QVERIFY(settled.wait(60000));
  QCOMPARE(changed.count(), 0);
  QCOMPARE(found.count(), 0);
  QVERIFY(form_->Looks().Idle());
  QCOMPARE(Summary(), said);
}

void SetSummaryTest::givesWayToAJoin() {
  MakeSet(true);
  form_->PageControl1->setCurrentWidget(form_->TabSheet2);
  // The check of the set held at its reads, so that it is still going when the join
  // starts, and let go once it is told to stop.
  StepGate check;
  check.HoldEach(SysCall::Read);
  form_->Edit3->setText(In("set/film.avi.dp0"));
  // Under the set's own name beside the pieces: a join that needs the set to itself.
  form_->Edit4->setText(In("set/film.avi"));
  QVERIFY(StepLookUntil(check, QStringLiteral("正在校验 3 个分割文件，共 2.50 KB…")));
  check.OpenOnStop(form_->Looks().Current());

  // And the join's copy held until its progress shows.
  StepGate copy;
  copy.HoldEach(SysCall::Copy);
  copy.HoldEach(SysCall::Write);
  ModalBoxes boxes;
  QTest::mouseClick(form_->joinbut, Qt::LeftButton);
  copy.OpenOnStop(form_->Runs().Stop());
  QTRY_VERIFY_WITH_TIMEOUT(form_->JoinProgress->Bar()->isVisible(), 60000);
  QVERIFY(!form_->SetSummary->isVisible());
  copy.Open();
  QTRY_VERIFY_WITH_TIMEOUT(!form_->OperationRunning(), 60000);
  // The join was not kept out by the check, which gave way to it.
  QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("合并成功！\n校验和全部一致！")});
  QCOMPARE(FileBytes::Read(In("set/film.avi")), FileBytes::Read(In("film.avi")));
  // Back after the join, and the check that the join cut short is done again.
  QVERIFY(form_->SetSummary->isVisible());
  QTRY_COMPARE_WITH_TIMEOUT(Summary(), QStringLiteral("校验和一致：3 个分割文件，共 2.50 KB"),
                            20000);
}

void SetSummaryTest::repairOffer_data() {
  QTest::addColumn<int>("recovery");
  QTest::addColumn<QString>("change");  // as in summary()
  QTest::addColumn<QString>("piece");   // Edit3, in set/
  QTest::addColumn<bool>("offered");
  QTest::addColumn<QString>("said");
  const auto rebuild = [](const char* piece) {
    return QStringLiteral("可以重建：film.avi.%1").arg(QLatin1String(piece));
  };
  QTest::newRow("whole") << 1 << ""
                         << "film.avi.dp0" << false
                         << QStringLiteral("校验和一致：3 个分割文件，共 2.50 KB");
  QTest::newRow("lost piece") << 1 << "remove dp1"
                              << "film.avi.dp0" << true << rebuild("dp1");
  QTest::newRow("lost piece 0, named by a later one") << 1 << "remove dp0"
                                                      << "film.avi.dp2" << true << rebuild("dp0");
  QTest::newRow("lost piece 0, named by a recovery piece")
      << 1 << "remove dp0"
      << "film.avi.dpr0" << true << rebuild("dp0");
  QTest::newRow("lost last piece") << 2 << "remove dp2"
                                   << "film.avi.dp0" << true << rebuild("dp2");
  QTest::newRow("truncated piece") << 1 << "truncate dp1"
                                   << "film.avi.dp0" << true << rebuild("dp1");
  // Only the bytes tell: the look checks them against the recovery pieces.
  QTest::newRow("damaged piece") << 1 << "damage dp1"
                                 << "film.avi.dp0" << true << rebuild("dp1");
  QTest::newRow("more lost than it can rebuild")
      << 1 << "remove dp0, remove dp1"
      << "film.avi.dp2" << false << QStringLiteral("无法重建：film.avi.dp0、film.avi.dp1");
  QTest::newRow("lost piece, no recovery pieces")
      << 0 << "remove dp1"
      << "film.avi.dp0" << false << QStringLiteral("无法合并：缺少分割文件 film.avi.dp1！");
}

void SetSummaryTest::repairOffer() {
  QFETCH(int, recovery);
  QFETCH(QString, change);
  QFETCH(QString, piece);
  QFETCH(bool, offered);
  QFETCH(QString, said);
  MakeSet(false, recovery);
  const QByteArray source = FileBytes::Read(In("film.avi"));
  for (const QString& step : change.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
    const QString verb = step.section(u' ', 0, 0);
    const QString file = In(QStringLiteral("set/film.avi.") + step.section(u' ', 1));
    if (verb == QLatin1String("remove")) QVERIFY(QFile::remove(file));
    if (verb == QLatin1String("truncate")) QVERIFY(QFile::resize(file, 1000));
    if (verb == QLatin1String("damage")) {
      QByteArray bytes = FileBytes::Read(file);
      bytes[500] = char(bytes[500] ^ 1);
      QVERIFY(FileBytes::Write(file, bytes));
    }
  }
  form_->PageControl1->setCurrentWidget(form_->TabSheet2);
  QVERIFY(!form_->RepairBut->isVisible());
  form_->Edit3->setText(In("set/") + piece);
  QVERIFY(LooksSaidAll());
  QCOMPARE(Summary(), said);
  QCOMPARE(form_->RepairBut->isVisible(), offered);
  if (!offered) return;

  ModalBoxes boxes;
  QTest::mouseClick(form_->RepairBut, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!form_->OperationRunning(), 20000);
  QCOMPARE(boxes.Texts().size(), 1);
  QVERIFY2(boxes.Texts().front().startsWith(QStringLiteral("修复成功")),
           qPrintable(boxes.Texts().front()));
  // The set is the split's own again, and the page no longer offers a repair.
  QByteArray joined;
  for (const char* name : {"film.avi.dp0", "film.avi.dp1", "film.avi.dp2"})
    joined += FileBytes::Read(In(QStringLiteral("set/") + QLatin1String(name)));
  QCOMPARE(joined, source);
  QTRY_VERIFY(Summary().startsWith(QStringLiteral("校验和一致")));
  QVERIFY(!form_->RepairBut->isVisible());
}

QTEST_MAIN(SetSummaryTest)
#include "SetSummaryTest.moc"
