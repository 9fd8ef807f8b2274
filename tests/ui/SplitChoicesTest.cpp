// The split page's choices beyond the file and the size: the menu of piece sizes, the
// pieces' folder and the checksum list, driven through their widgets, and what reaches
// the split.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "FileBytes.h"
#include "ModalBoxes.h"
#include "RecoveryChoice.h"
#include "SizePresets.h"
#include "Unit1.h"
#include "WindowFixture.h"

using tesmarin::testing::FolderSnapshot;

class SplitChoicesTest : public WindowFixture {
  Q_OBJECT

 private Q_SLOTS:
  void init();

  void defaults();
  void sizePresets_data();
  void sizePresets();
  void presetsAsDerived();
  void sizeByNumber_data();
  void sizeByNumber();
  void chosenFolder();
  void checksumList_data();
  void checksumList();
  void recoveryPieces_data();
  void recoveryPieces();
  void readBack();

 private:
  // Opens the size menu and picks the entry that starts with text.
  void PickSize(ModalBoxes& boxes, const QString& text);
  void StartSplit();
};

// Hides the fixture's init(), and Qt Test calls only this one, so the base has to be called by
// name, and first, because it creates form_.
void SplitChoicesTest::init() {
  WindowFixture::init();
  form_->PageControl1->setCurrentWidget(form_->TabSheet1);
}

// Queues the choice before the click, since the menu has to be answered while it is open. Entries
// are matched by their start because a size entry goes on with a tab and its value, such as 719152
// KB after CD 700 MB.
void SplitChoicesTest::PickSize(ModalBoxes& boxes, const QString& text) {
  boxes.Then([text](QWidget* box) {
    auto* menu = qobject_cast<QMenu*>(box);
    QVERIFY(menu != nullptr);
    for (QAction* action : menu->actions()) {
      if (action->isSeparator() || !action->text().startsWith(text)) continue;
      menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
      return;
    }
    // With no match the menu is closed all the same, so the test goes on to the caller's checks
    // instead of waiting on an open menu.
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  QTest::mouseClick(form_->SizeBut, Qt::LeftButton);
}

void SplitChoicesTest::StartSplit() {
  QTest::mouseClick(form_->Split, Qt::LeftButton);
  // The split may go on after the click returns. The wait keeps the event loop turning, for five
  // seconds by default, so boxes can still open and be answered.
  QTRY_VERIFY(!form_->OperationRunning());
}

void SplitChoicesTest::defaults() {
  // Unused, the choices say what the split does without them.
  QVERIFY(form_->FolderEdit->text().isEmpty());
  QCOMPARE(form_->FolderEdit->placeholderText(), QStringLiteral("源文件所在的文件夹"));
  QCOMPARE(form_->ChecksumBox->text(), QStringLiteral("生成校验文件"));
  QVERIFY(!form_->ChecksumBox->isChecked());
  QVERIFY(form_->ChecksumBox->toolTip().contains(QStringLiteral("sha256sum -c")));
  QVERIFY(form_->Edit2->text().isEmpty());
  QCOMPARE(form_->RecoveryBox->Count(), 0);
  QCOMPARE(form_->RecoveryBox->currentText(), QStringLiteral("无"));
  QVERIFY(form_->RecoveryBox->toolTip().contains(QStringLiteral(".dpr0")));
  QCOMPARE(form_->VerifyWrittenBox->text(), QStringLiteral("写入后从磁盘读回校验"));
  QVERIFY(!form_->VerifyWrittenBox->isChecked());
}

// The values are written out here, while presetsAsDerived() takes them from a script, so a changed
// preset has to change in both. The FAT32 row is the last whole KB under the limit: 4194303 KB is
// 4,294,966,272 bytes, and one KB more makes 4,294,967,296, a byte over what the file system
// allows.
void SplitChoicesTest::sizePresets_data() {
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("size");
  QTest::newRow("FAT32") << "FAT32 最大文件"
                         << "4194303";
  QTest::newRow("CD") << "CD 700 MB"
                      << "719152";
  QTest::newRow("DVD") << "DVD 4.7 GB"
                       << "4589360";
  QTest::newRow("BD") << "BD 25 GB"
                      << "24437936";
  QTest::newRow("mail") << "电子邮件 25 MB"
                        << "17828";
  QTest::newRow("smaller mail") << "电子邮件 10 MB"
                                << "7123";
}

void SplitChoicesTest::sizePresets() {
  QFETCH(QString, entry);
  QFETCH(QString, size);
  form_->Edit2->setText(QStringLiteral("12"));
  ModalBoxes boxes;
  PickSize(boxes, entry);
  QCOMPARE(boxes.Seen().size(), size_t{1});
  // Each entry shows its value.
  QVERIFY(boxes.Seen().front().buttons.contains(entry + u'\t' + size + QStringLiteral(" KB")));
  QTRY_COMPARE(form_->Edit2->text(), size);
  // The size field still takes only digits from the keyboard.
  form_->Edit2->setFocus();
  // The letter is dropped and the digit goes to the end: 719152 becomes 7191527. setFocus() from
  // code selects nothing, so the 7 does not replace the value.
  QTest::keyClicks(form_->Edit2, QStringLiteral("x7"));
  QCOMPARE(form_->Edit2->text(), size + u'7');
}

// Turns the script's table into menu texts and compares the two lists whole. The order counts too:
// the script has to print its rows as the menu lists its entries.
void SplitChoicesTest::presetsAsDerived() {
  for (const char* tool : {"genisoimage", "xorrisofs"})
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
      QSKIP(qPrintable(QStringLiteral("%1 is not installed: the disc sizes cannot be derived")
                           .arg(QLatin1String(tool))));
  QProcess script;
  script.start(QStringLiteral("sh"), {QStringLiteral(TESMARIN_SOURCE_DIR "/tools/presets.sh")});
  QVERIFY(script.waitForFinished(120000));
  QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
  // "| name | kilobytes | derivation |" after the table's head.
  QStringList derived;
  for (const QString& row : QString::fromUtf8(script.readAllStandardOutput()).split(u'\n')) {
    const QStringList cells = row.split(u'|');
    // A row splits into five cells, the first and last of them empty, so the name is in cell 1 and
    // the size in cell 2. The head and the rule under it drop out because their second column is
    // no number and converts to 0.
    if (cells.size() > 3 && cells[2].trimmed().toULongLong() > 0)
      derived << cells[1].trimmed() + u'\t' + cells[2].trimmed() + QStringLiteral(" KB");
  }
  // Every entry of the menu, as the user sees it, is a value the script derives.
  ModalBoxes boxes;
  boxes.Then(ModalBoxes::Press(Qt::Key_Escape));
  QTest::mouseClick(form_->SizeBut, Qt::LeftButton);
  QCOMPARE(boxes.Seen().size(), size_t{1});
  QStringList menu = boxes.Seen().front().buttons;
  menu.removeAll(QString());  // the separator
  menu.removeAll(SizePresets::kByNumber);
  QCOMPARE(menu, derived);
}

// The size is the source's share per piece, rounded up to whole KB: 10,000 bytes in 3 pieces need
// 4 KB, since three of 3 KB hold only 9,216. One piece needs 10 KB. For 50 pieces the share is 200
// bytes, but the size stays at 1 KB at least.
void SplitChoicesTest::sizeByNumber_data() {
  QTest::addColumn<QString>("source");  // Edit1; "@" stands for the test's folder
  QTest::addColumn<QString>("typed");   // into the question; null: cancelled
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<QString>("size");  // Edit2 afterwards; it held "12"
  const QString question = QStringLiteral("分成几块：");
  const QString notFound = QStringLiteral("找不到文件！");
  QTest::newRow("3 pieces of 10,000 bytes") << "@/film.avi"
                                            << "3" << QStringList{question} << "4";
  QTest::newRow("1 piece") << "@/film.avi"
                           << "1" << QStringList{question} << "10";
  QTest::newRow("more pieces than kilobytes") << "@/film.avi"
                                              << "50" << QStringList{question} << "1";
  QTest::newRow("cancelled") << "@/film.avi" << QString() << QStringList{question} << "12";
  // From here on the rows never reach the question: a message box refuses the source first, and
  // the size stays as it was.
  QTest::newRow("no file") << "" << QString() << QStringList{notFound} << "12";
  QTest::newRow("missing file") << "@/gone.avi" << QString() << QStringList{notFound} << "12";
  QTest::newRow("a folder") << "@" << QString() << QStringList{notFound} << "12";
}

void SplitChoicesTest::sizeByNumber() {
  QFETCH(QString, source);
  QFETCH(QString, typed);
  QFETCH(QStringList, texts);
  QFETCH(QString, size);
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(10000)));
  form_->Edit1->setText(Here(source));
  form_->Edit2->setText(QStringLiteral("12"));

  ModalBoxes boxes;
  PickSize(boxes, QStringLiteral("按块数…"));
  // Queued only after the menu has closed, which works because the next box opens later; hence the
  // waiting compare below. A null text marks a row to cancel, while an empty one that is not null
  // would be typed.
  boxes.Then(typed.isNull() ? ModalBoxes::Press(Qt::Key_Escape) : ModalBoxes::Type(typed));
  QTRY_COMPARE(boxes.Seen().size(), size_t{2});
  QCOMPARE(boxes.Texts().mid(1), texts);
  const ModalBoxes::Box& box = boxes.Seen().back();
  QCOMPARE(box.name, texts.front() == QStringLiteral("找不到文件！")
                         ? QStringLiteral("MessageBox")
                         : QStringLiteral("PiecesDialog"));
  QCOMPARE(box.modality, Qt::ApplicationModal);
  QTRY_COMPARE(form_->Edit2->text(), size);
}

void SplitChoicesTest::chosenFolder() {
  const QByteArray content = FileBytes::Pattern(2500);
  QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("source")));
  QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("输出 文件夹")));
  QVERIFY(FileBytes::Write(In("source/film.avi"), content));
  form_->Edit1->setText(In("source/film.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  // Taken after film.avi is written and before the split, or the source itself would count as a
  // difference.
  const auto sourceBefore = FolderSnapshot::Of(FileBytes::Native(In("source")));

  // The dialog opens in the source's folder and puts the chosen folder into the field.
  ModalBoxes boxes;
  boxes.Then(ModalBoxes::Choose(In("输出 文件夹")));
  QTest::mouseClick(form_->FolderBut, Qt::LeftButton);
  QCOMPARE(boxes.Seen().size(), size_t{1});
  QCOMPARE(boxes.Seen().front().name, QStringLiteral("FolderDialog"));
  QCOMPARE(boxes.Seen().front().folder, In("source"));
  QCOMPARE(form_->FolderEdit->text(), In("输出 文件夹"));

  StartSplit();
  QCOMPARE(boxes.Texts().last(), QStringLiteral("分割成功！"));
  QCOMPARE(FileBytes::Read(In("输出 文件夹/film.avi.dp0")), content.left(1024));
  QCOMPARE(FileBytes::Read(In("输出 文件夹/film.avi.dp1")), content.mid(1024, 1024));
  QCOMPARE(FileBytes::Read(In("输出 文件夹/film.avi.dp2")), content.mid(2048));
  QCOMPARE(
      QDir(In("输出 文件夹")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      (QStringList{"film.avi.dp0", "film.avi.dp1", "film.avi.dp2"}));
  // Nothing beside the source.
  QCOMPARE(FolderSnapshot::Of(FileBytes::Native(In("source"))), sourceBefore);

  // Chosen once, the dialog opens there next time; a cancel keeps the choice.
  boxes.Then(ModalBoxes::Choose(QString()));
  QTest::mouseClick(form_->FolderBut, Qt::LeftButton);
  QCOMPARE(boxes.Seen().back().folder, In("输出 文件夹"));
  QCOMPARE(form_->FolderEdit->text(), In("输出 文件夹"));
}

void SplitChoicesTest::checksumList_data() {
  QTest::addColumn<bool>("checked");
  QTest::newRow("checked") << true;
  // The engine removes a stale list of the name when the split writes none.
  QTest::newRow("unchecked") << false;
}

// Puts a stale list in place first. With the box checked, a list that exists proves nothing, so
// its lines are counted: three pieces give three, while adding to the stale list would give four.
void SplitChoicesTest::checksumList() {
  QFETCH(bool, checked);
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(2500)));
  QVERIFY(FileBytes::Write(In("film.avi.dp.sha256"), "stale\n"));
  form_->Edit1->setText(In("film.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  if (checked) QTest::mouseClick(form_->ChecksumBox, Qt::LeftButton);
  QCOMPARE(form_->ChecksumBox->isChecked(), checked);

  ModalBoxes boxes;
  StartSplit();
  QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("分割成功！")});
  QCOMPARE(QFile::exists(In("film.avi.dp.sha256")), checked);
  if (!checked) return;
  const QByteArray list = FileBytes::Read(In("film.avi.dp.sha256"));
  QCOMPARE(list.count('\n'), 3);
  // sha256sum writes the digest, two blanks and the name. Matching the blanks and the line end
  // makes sure that the bare file name is listed, without a folder.
  for (const char* piece : {"  film.avi.dp0\n", "  film.avi.dp1\n", "  film.avi.dp2\n"})
    QVERIFY2(list.contains(piece), list.constData());
}

void SplitChoicesTest::recoveryPieces_data() {
  QTest::addColumn<int>("choice");  // the entry of RecoveryBox, from the top
  QTest::addColumn<int>("count");
  QTest::newRow("none") << 0 << 0;
  QTest::newRow("one") << 1 << 1;
  QTest::newRow("two") << 2 << 2;
}

// Leaves four stale recovery files, more than any row asks for, before the split. Names cannot
// tell old files from new, so each file found is read and must not hold the stale text.
void SplitChoicesTest::recoveryPieces() {
  QFETCH(int, choice);
  QFETCH(int, count);
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(2500)));
  // Of an earlier split of the name with more recovery pieces.
  for (const char* stale : {"film.avi.dpr0", "film.avi.dpr1", "film.avi.dpr2", "film.avi.dpr3"})
    QVERIFY(FileBytes::Write(In(QLatin1String(stale)), "stale"));
  form_->Edit1->setText(In("film.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  form_->RecoveryBox->setFocus();
  for (int i = 0; i < choice; ++i) QTest::keyClick(form_->RecoveryBox, Qt::Key_Down);
  QCOMPARE(form_->RecoveryBox->Count(), count);

  ModalBoxes boxes;
  StartSplit();
  QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("分割成功！")});
  // Recovery pieces for that many lost pieces and no more; none of the old ones stay.
  const QStringList written =
      QDir(dir_->path()).entryList({QStringLiteral("film.avi.dpr*")}, QDir::Files, QDir::Name);
  if (count == 0) QVERIFY2(written.isEmpty(), qPrintable(written.join(u' ')));
  for (const QString& name : written) QVERIFY(FileBytes::Read(In(name)) != "stale");
  // At least count, not exactly: more files may be written, but those numbered from 0 to count - 1
  // must be there.
  QVERIFY(written.size() >= count);
  for (int i = 0; i < count; ++i)
    QVERIFY(written.contains(QStringLiteral("film.avi.dpr%1").arg(i)));
  // The pieces themselves are as ever.
  QCOMPARE(FileBytes::Read(In("film.avi.dp0")) + FileBytes::Read(In("film.avi.dp1")) +
               FileBytes::Read(In("film.avi.dp2")),
           FileBytes::Read(In("film.avi")));
}

void SplitChoicesTest::readBack() {
  // Asked for, the split reads its pieces back once they are in place, and says so after
  // its word: from the medium, or that the folder lives in memory (a tmpfs) and nothing
  // could be read back.
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(2500)));
  form_->Edit1->setText(In("film.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  QTest::mouseClick(form_->VerifyWrittenBox, Qt::LeftButton);
  QVERIFY(form_->VerifyWrittenBox->isChecked());
  ModalBoxes boxes;
  StartSplit();
  QCOMPARE(boxes.Texts().size(), 1);
  const QStringList said = boxes.Texts().front().split(u'\n');
  QCOMPARE(said.size(), 2);
  QCOMPARE(said[0], QStringLiteral("分割成功！"));
  const QString inMemory = QStringLiteral("文件夹 %1 在内存中，无法从磁盘读回校验！").arg(dir_->path());
  QVERIFY2(said[1] == QStringLiteral("已从磁盘读回校验，全部一致！") || said[1] == inMemory,
           qPrintable(said[1]));
  QCOMPARE(FileBytes::Read(In("film.avi.dp0")) + FileBytes::Read(In("film.avi.dp1")) +
               FileBytes::Read(In("film.avi.dp2")),
           FileBytes::Read(In("film.avi")));
}

// Creates the QApplication before the tests run. The moc output is included below because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(SplitChoicesTest)
#include "SplitChoicesTest.moc"
