// The join page's verdict on the set that Edit3 names, as the user reads it: whole in its
// two lines at the screen's size and in the window's language (run at the designed size,
// at 120 dpi and at twice the size, in Chinese and in English), and what a join of the
// set then does: whatever the line says, join, rebuild, refuse or ask.
//
// With TESMARIN_SCREENSHOTS=FOLDER each verdict's page is saved there as
// join-verdict-LANGUAGE-SIZE-ROW.png.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "ElidedLabel.h"
#include "FileBytes.h"
#include "ModalBoxes.h"
#include "TrQ.h"
#include "Unit1.h"
#include "VerdictNotices.h"
#include "WindowFixture.h"
#include "engine/api/Engine.h"
#include "engine/api/Language.h"
#include "engine/api/Texts.h"

class VerdictTest : public WindowFixture {
  Q_OBJECT

 private Q_SLOTS:
  void shownWhole_data() { Sets(); }
  void shownWhole();
  void joinDoesWhatItSays_data() { Sets(); }
  void joinDoesWhatItSays();

 private:
  static void Sets();
  // film.avi of bytes bytes split at 1 KB into set/, with its checksum list and recovery
  // pieces as asked, then changed as change says (steps such as "remove dp1"), and named
  // in Edit3; returns once the look has said its last word.
  void Look(int bytes, bool list, int recovery, const QString& change);
  static bool English() { return !tesmarin::Language::Spoken().empty(); }
  // Where the screen's size shows in a picture's name.
  QString SizeName() const;
};

void VerdictTest::Sets() {
  QTest::addColumn<int>("bytes");
  QTest::addColumn<bool>("list");
  QTest::addColumn<int>("recovery");
  QTest::addColumn<QString>("change");
  QTest::addColumn<QString>("chinese");
  QTest::addColumn<QString>("english");
  QTest::newRow("whole") << 2500 << false << 0 << ""
                         << "长度无误：3 个分割文件，共 2.50 KB"
                         << "Sizes correct: 3 pieces, 2.50 KB in all";
  QTest::newRow("one piece") << 1000 << false << 0 << ""
                             << "长度无误：1 个分割文件，共 1.00 KB"
                             << "Sizes correct: 1 piece, 1.00 KB";
  QTest::newRow("verified") << 2500 << true << 0 << ""
                            << "校验和一致：3 个分割文件，共 2.50 KB"
                            << "Checksums match: 3 pieces, 2.50 KB in all";
  QTest::newRow("lost piece") << 2500 << false << 1 << "remove dp1"
                              << "可以重建：film.avi.dp1"
                              << "Can be rebuilt: film.avi.dp1";
  QTest::newRow("lost pieces") << 2500 << false << 2 << "remove dp0, truncate dp2"
                               << "可以重建：film.avi.dp0、film.avi.dp2"
                               << "Can be rebuilt: film.avi.dp0, film.avi.dp2";
  // A flipped byte shows only to the check of the bytes, here against the list and the
  // recovery pieces both: the join rebuilds it.
  QTest::newRow("damaged, listed, rebuildable") << 2500 << true << 1 << "damage dp1"
                                                << "可以重建：film.avi.dp1"
                                                << "Can be rebuilt: film.avi.dp1";
  QTest::newRow("lost recovery piece") << 2500 << false << 2 << "remove dpr0"
                                       << "数据完好，可修复：film.avi.dpr0"
                                       << "Data intact, repairable: film.avi.dpr0";
  QTest::newRow("more lost than rebuilt") << 2500 << false << 1 << "remove dp0, remove dp1"
                                          << "无法重建：film.avi.dp0、film.avi.dp1"
                                          << "Cannot be rebuilt: film.avi.dp0, film.avi.dp1";
  QTest::newRow("more damaged than rebuilt") << 2500 << false << 1 << "damage dp0, damage dp1"
                                             << "无法重建：film.avi.dp0、film.avi.dp1"
                                             << "Cannot be rebuilt: film.avi.dp0, film.avi.dp1";
  QTest::newRow("missing piece") << 2500 << false << 0 << "remove dp1"
                                 << "无法合并：缺少分割文件 film.avi.dp1！"
                                 << "Cannot join: Piece “film.avi.dp1” is missing!";
  QTest::newRow("piece too long") << 2500 << false << 0 << "grow dp1"
                                  << "无法合并：分割文件 film.avi.dp1 比应有的长！"
                                  << "Cannot join: Piece “film.avi.dp1” is too long!";
  QTest::newRow("damaged, listed") << 2500 << true << 0 << "damage dp1"
                                   << "无法合并：分割文件 film.avi.dp1 已损坏，校验和不符！"
                                   << "Cannot join: Piece “film.avi.dp1” is damaged!";
  QTest::newRow("last piece may be missing") << 2500 << false << 0 << "remove dp2, fill dp1"
                                             << "合并前将询问：可能缺少分割文件 film.avi.dp2！"
                                             << "Join asks: Piece “film.avi.dp2” may be missing!";
}

void VerdictTest::Look(int bytes, bool list, int recovery, const QString& change) {
  QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("set")));
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(bytes)));
  VerdictNotices notices;
  tesmarin::SplitRequest request{FileBytes::Native(In("film.avi")), "1",
                                 FileBytes::Native(In("set")), list};
  request.recovery = recovery;
  QCOMPARE(int(tesmarin::Engine::Split(request, {notices}).kind),
           int(tesmarin::Outcome::Kind::Done));
  for (const QString& step : change.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
    const QString verb = step.section(u' ', 0, 0);
    const QString file = In(QStringLiteral("set/film.avi.") + step.section(u' ', 1));
    if (verb == QLatin1String("remove")) QFile::remove(file);
    if (verb == QLatin1String("truncate")) QFile::resize(file, 1000);
    if (verb == QLatin1String("fill")) QFile::resize(file, 1024);  // as long as piece 0
    if (verb == QLatin1String("grow")) QFile::resize(file, 1100);
    if (verb == QLatin1String("damage")) {
      QByteArray content = FileBytes::Read(file);
      content[500] = char(content[500] ^ 1);
      FileBytes::Write(file, content);
    }
  }
  form_->PageControl1->setCurrentWidget(form_->TabSheet2);
  // Any file of the set that is there names it.
  for (const char* name : {"dp0", "dp1", "dp2", "dpr0"}) {
    const QString file = In(QStringLiteral("set/film.avi.") + QLatin1String(name));
    if (!QFile::exists(file)) continue;
    form_->Edit3->setText(file);
    break;
  }
  // The check of the bytes says "正在校验 …" until its verdict comes.
  const QString checking = TrQ("正在校验 %1…").section(QStringLiteral("%1"), 0, 0);
  const auto said = [this, &checking] {
    const QString line = form_->SetSummary->FullText();
    return !line.isEmpty() && !line.startsWith(checking);
  };
  QTRY_VERIFY_WITH_TIMEOUT(said(), 60000);
}

QString VerdictTest::SizeName() const {
  const QScreen* screen = form_->screen();
  if (form_->devicePixelRatio() > 1.0)
    return QStringLiteral("scale%1").arg(form_->devicePixelRatio());
  return QStringLiteral("%1dpi").arg(qRound(screen->logicalDotsPerInch()));
}

void VerdictTest::shownWhole() {
  QFETCH(int, bytes);
  QFETCH(bool, list);
  QFETCH(int, recovery);
  QFETCH(QString, change);
  QFETCH(QString, chinese);
  QFETCH(QString, english);
  Look(bytes, list, recovery, change);
  if (QTest::currentTestFailed()) return;
  const QString line = form_->SetSummary->FullText();
  QCOMPARE(line, English() ? english : chinese);

  // The whole line in at most two lines, each inside the label, the label inside the
  // page: nothing of it cut, also where the verdict gets a line of its own.
  const ElidedLabel* label = form_->SetSummary;
  const QStringList shown = label->text().split(u'\n');
  QVERIFY2(shown.size() <= ElidedLabel::kLines, qPrintable(label->text()));
  const auto letters = [](QString text) { return text.remove(u' ').remove(QChar(0xa0)); };
  QCOMPARE(letters(shown.join(QString())), letters(line));
  for (const QString& part : shown)
    QVERIFY2(label->fontMetrics().horizontalAdvance(part) <= label->contentsRect().width(),
             qPrintable(part));
  QVERIFY(label->fontMetrics().lineSpacing() * shown.size() <= label->contentsRect().height());
  QVERIFY(label->parentWidget()->rect().contains(label->geometry()));

  if (const QString folder = qEnvironmentVariable("TESMARIN_SCREENSHOTS"); !folder.isEmpty()) {
    QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QStringLiteral(", "), "-");
    row.replace(u' ', u'-');
    const QString name = QStringLiteral("join-verdict-%1-%2-%3.png")
                             .arg(English() ? QStringLiteral("en") : QStringLiteral("zh"))
                             .arg(SizeName(), row);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(form_->grab().save(QDir(folder).filePath(name)));
  }
}

void VerdictTest::joinDoesWhatItSays() {
  QFETCH(int, bytes);
  QFETCH(bool, list);
  QFETCH(int, recovery);
  QFETCH(QString, change);
  Look(bytes, list, recovery, change);
  if (QTest::currentTestFailed()) return;
  const QString line = form_->SetSummary->FullText();
  const auto says = [&line](const char* verdict) { return line.startsWith(TrQ(verdict)); };
  const QByteArray source = FileBytes::Read(In("film.avi"));

  form_->Edit4->setText(In("out.avi"));
  ModalBoxes boxes;
  // Yes to a question, if one comes; OK to the message.
  boxes.Then([](QWidget* box) {
    auto* question = qobject_cast<QMessageBox*>(box);
    if (question != nullptr && question->button(QMessageBox::Yes) != nullptr)
      question->button(QMessageBox::Yes)->click();
    else
      ModalBoxes::Press(Qt::Key_Return)(box);
  });
  QTest::mouseClick(form_->joinbut, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!form_->OperationRunning(), 60000);
  QVERIFY(!boxes.Seen().empty());
  const ModalBoxes::Box& first = boxes.Seen().front();
  const QString rebuilt =
      QString::fromStdString(tesmarin::texts::PiecesRebuilt("")).section(QStringLiteral(" "), 0, 0);
  if (says("合并前将询问：")) {
    QCOMPARE(first.name, QStringLiteral("QuestionBox"));
  } else if (says("无法合并：") || says("无法重建：")) {
    QCOMPARE(first.name, QStringLiteral("MessageBox"));
    QVERIFY2(!first.text.startsWith(TrQ(tesmarin::texts::kJoinDone)), qPrintable(first.text));
    QVERIFY(!QFile::exists(In("out.avi")));
  } else {
    // 长度无误, 校验和一致, 数据完好: joined as it is; 可以重建: rebuilt on the way.
    QVERIFY2(first.text.startsWith(TrQ(tesmarin::texts::kJoinDone)), qPrintable(first.text));
    QCOMPARE(first.text.contains(rebuilt), says("可以重建："));
    QCOMPARE(FileBytes::Read(In("out.avi")), source);
  }
}

int main(int argc, char** argv) {
  // In English when TESMARIN_TEST_LANGUAGE=en asks for it, as a session asks for it;
  // else in the Chinese of the source texts.
  const bool english = qEnvironmentVariable("TESMARIN_TEST_LANGUAGE") == QLatin1String("en");
  if (english) WindowFixture::EnglishSession();
  QApplication application(argc, argv);
  if (english) tesmarin::Language::Choose("tesmarin", TESMARIN_BUILD_LOCALEDIR);
  VerdictTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "VerdictTest.moc"
