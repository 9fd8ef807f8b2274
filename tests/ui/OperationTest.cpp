// Splits and joins started from the window, on real files: the refusals and the errors
// in their real boxes, the read-only question, and whole operations.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cerrno>

#include "AppTitle.h"
#include "FileBytes.h"
#include "ModalBoxes.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "engine/sys/FaultSeam.h"

using tesmarin::FaultSeam;
using tesmarin::SysCall;
using tesmarin::testing::FolderSnapshot;

// The tests share one pattern: put files in the fixture's folder, fill the fields, queue answers
// in a ModalBoxes, start a page's operation and wait until OperationRunning() is false. Only then
// do they compare the recorded boxes and the files on disk. A slot ending in _data supplies the
// rows for the slot of the same name, which runs once for each row.
class OperationTest : public WindowFixture {
  Q_OBJECT

 private Q_SLOTS:
  void refusals_data();
  void refusals();
  void errors_data();
  void errors();
  void readOnlySource_data();
  void readOnlySource();
  void lastPieceMayBeMissing_data();
  void lastPieceMayBeMissing();
  void splitAndJoin_data();
  void splitAndJoin();
  void enterInAField_data();
  void enterInAField();
  void joinsWhereItMay_data();
  void joinsWhereItMay();
};

// Each row spoils one input and leaves the others usable, so the message can only come from that
// input. The size row uses 2147483648, one more than 2147483647, the largest signed 32-bit value
// and the limit its message names. The closing key varies between Enter and Esc over the rows.
void OperationTest::refusals_data() {
  QTest::addColumn<bool>("split");
  QTest::addColumn<QString>("path");    // Edit1 or Edit3; "@" stands for the test's folder
  QTest::addColumn<QString>("second");  // Edit2 or Edit4
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("closingKey");
  QTest::addColumn<QString>("folder");  // FolderEdit, for a split

  const QString notFound = QStringLiteral("找不到文件！");
  QTest::newRow("split: no path") << true << ""
                                  << "1" << notFound << int(Qt::Key_Return) << QString();
  QTest::newRow("split: missing file") << true << "@/missing.avi"
                                       << "1" << notFound << int(Qt::Key_Escape) << QString();
  // Here the path is the test's folder itself: it exists, but it is no file to split, and the
  // answer is the same as for a missing one.
  QTest::newRow("split: a folder") << true << "@"
                                   << "1" << notFound << int(Qt::Key_Return) << QString();
  QTest::newRow("split: no size") << true << "@/film.avi"
                                  << "" << QStringLiteral("请输入大小！") << int(Qt::Key_Escape)
                                  << QString();
  QTest::newRow("split: size 0") << true << "@/film.avi"
                                 << "0" << QStringLiteral("请输入大于1的数！")
                                 << int(Qt::Key_Return) << QString();
  QTest::newRow("join: no piece") << false << ""
                                  << "@/out.avi" << notFound << int(Qt::Key_Escape) << QString();
  QTest::newRow("join: missing piece")
      << false << "@/missing.avi.dp0"
      << "@/out.avi" << notFound << int(Qt::Key_Return) << QString();
  QTest::newRow("join: no output")
      << false << "@/film.avi.dp0"
      << "" << QStringLiteral("请指定文件的保存路径和名字！") << int(Qt::Key_Escape) << QString();
  // What the error box used to say in English, named in words of the program's own.
  QTest::newRow("split: size beyond 32 bits")
      << true << "@/film.avi"
      << "2147483648" << QStringLiteral("请输入不大于2147483647的数！") << int(Qt::Key_Return)
      << QString();
  // The message carries the placeholder too; the test expands it with Here() just as it does the
  // fields.
  QTest::newRow("split: folder missing")
      << true << "@/film.avi"
      << "1" << QStringLiteral("文件夹 @/no 不存在，请另选保存位置！") << int(Qt::Key_Return)
      << "@/no";
  QTest::newRow("split: folder is a file")
      << true << "@/film.avi"
      << "1" << QStringLiteral("@/film.avi 不是文件夹，请另选保存位置！") << int(Qt::Key_Return)
      << "@/film.avi";
  QTest::newRow("join: a file that is no piece")
      << false << "@/film.avi"
      << "@/out.avi" << QStringLiteral("film.avi 不是分割文件，请选择 .dp0 文件！")
      << int(Qt::Key_Return) << QString();
  QTest::newRow("join: output is a folder")
      << false << "@/film.avi.dp0"
      << "@" << QStringLiteral("@ 是文件夹，请指定文件的保存路径和名字！") << int(Qt::Key_Return)
      << QString();
  // Writing here would overwrite an input of the same join.
  QTest::newRow("join: output is a piece")
      << false << "@/film.avi.dp0"
      << "@/film.avi.dp1" << QStringLiteral("film.avi.dp1 属于要合并的这组文件，请另选输出文件！")
      << int(Qt::Key_Return) << QString();
}

// Runs one row against a folder that holds both a source and a set, then checks the look of the
// single box and that the folder is as it was.
void OperationTest::refusals() {
  QFETCH(bool, split);
  QFETCH(QString, path);
  QFETCH(QString, second);
  QFETCH(QString, message);
  QFETCH(int, closingKey);
  QFETCH(QString, folder);
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(3000)));
  // 2048 + 952 = 3000 bytes: a set whose last piece is shorter than the first, so nothing about
  // the pieces themselves gives a reason to refuse.
  QVERIFY(FileBytes::Write(In("film.avi.dp0"), FileBytes::Pattern(2048)));
  QVERIFY(FileBytes::Write(In("film.avi.dp1"), FileBytes::Pattern(952, 2)));
  // Taken after the test's own files are written, so that a difference at the end can only come
  // from the run.
  const auto before = FolderSnapshot::Of(FileBytes::Native(dir_->path()));

  path = Here(path);
  second = Here(second);
  (split ? form_->Edit1 : form_->Edit3)->setText(path);
  (split ? form_->Edit2 : form_->Edit4)->setText(second);
  form_->FolderEdit->setText(Here(folder));
  ModalBoxes boxes;
  boxes.Then(ModalBoxes::Press(Qt::Key(closingKey)));  // Enter and Esc both close it
  Start(split ? form_->TabSheet1 : form_->TabSheet2);
  QTRY_VERIFY(!form_->OperationRunning());

  // Checked before front(): QCOMPARE leaves the test when it fails, so an empty list is not read.
  QCOMPARE(boxes.Seen().size(), size_t{1});
  const ModalBoxes::Box& box = boxes.Seen().front();
  QCOMPARE(box.name, QStringLiteral("MessageBox"));
  QCOMPARE(box.text, Here(message));
  QCOMPARE(box.caption, AppTitle::Current());
  QCOMPARE(box.buttons, QStringList{Ok()});
  QCOMPARE(box.modality, Qt::ApplicationModal);
  // Centred on the screen.
  const QPoint centre = form_->screen()->availableGeometry().center();
  // The distance is |dx| + |dy|, so one pixel off in each direction still passes, which leaves
  // room for integer halving of odd sizes.
  QVERIFY((box.frame.center() - centre).manhattanLength() <= 2);
  QCOMPARE(FolderSnapshot::Of(FileBytes::Native(dir_->path())), before);
}

// A failingCall of -1 injects no fault: that row fails on the text of the size field alone. The
// other rows pick a system call and the errno it is to fail with, and expect the matching text in
// the box.
void OperationTest::errors_data() {
  QTest::addColumn<bool>("split");
  QTest::addColumn<QString>("size");
  QTest::addColumn<int>("failingCall");  // SysCall, or -1
  QTest::addColumn<int>("error");
  QTest::addColumn<QString>("text");

  // A size that is no number, pasted from the field's menu.
  QTest::newRow("split: no number")
      << true << "12x" << -1 << 0 << QStringLiteral("'12x' is not a valid integer value.");
  QTest::newRow("split: disk full")
      << true << "1" << int(SysCall::Create) << ENOSPC << QStringLiteral("Disk full.");
  QTest::newRow("join: access denied")
      << false << "" << int(SysCall::Copy) << EACCES << QStringLiteral("File access denied.");
}

void OperationTest::errors() {
  QFETCH(bool, split);
  QFETCH(QString, size);
  QFETCH(int, failingCall);
  QFETCH(int, error);
  QFETCH(QString, text);
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(3000)));
  QVERIFY(FileBytes::Write(In("film.avi.dp0"), FileBytes::Pattern(2048)));
  const auto before = FolderSnapshot::Of(FileBytes::Native(dir_->path()));
  // The 1 picks the first call of that kind. The fault is set after the test's files and the
  // snapshot are done, just before the run it is meant for.
  if (failingCall >= 0) FaultSeam::FailNth(SysCall(failingCall), 1, error);

  // Both pages are filled in for every row; Start() decides which one runs. The join row leaves
  // the size empty, which must not matter to a join.
  form_->Edit1->setText(In("film.avi"));
  form_->Edit2->setText(size);
  form_->Edit3->setText(In("film.avi.dp0"));
  form_->Edit4->setText(In("joined.avi"));
  ModalBoxes boxes;
  Start(split ? form_->TabSheet1 : form_->TabSheet2);
  QTRY_VERIFY(!form_->OperationRunning());

  // One box only: the error ends the run, with no success message or question beside it.
  QCOMPARE(boxes.Seen().size(), size_t{1});
  const ModalBoxes::Box& box = boxes.Seen().front();
  QCOMPARE(box.name, QStringLiteral("ErrorBox"));
  QCOMPARE(box.text, text);
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.caption, AppTitle::Current());
  QCOMPARE(box.buttons, QStringList{Ok()});
  QCOMPARE(box.modality, Qt::ApplicationModal);
  // For the join this also shows that the failed copy leaves no joined.avi behind.
  QCOMPARE(FolderSnapshot::Of(FileBytes::Native(dir_->path())), before);
  // The window goes on: the fields and buttons work again.
  QVERIFY(form_->Edit1->isEnabled() && form_->Split->isEnabled() && !form_->Split->isHidden());
  QVERIFY(form_->joinbut->isEnabled() && !form_->joinbut->isHidden());
}

void OperationTest::readOnlySource_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("answered No") << false;
  QTest::newRow("answered Yes with Enter") << true;
}

// Splits a read-only file, with the question answered either way, and changes the fields while the
// question is open. The pieces on disk then show which texts the split used.
void OperationTest::readOnlySource() {
  QFETCH(bool, yes);
  // 2560 bytes at 1 KB give pieces of 1024, 1024 and 512 bytes.
  const QByteArray content = FileBytes::Pattern(2560);
  QVERIFY(FileBytes::Write(In("film.avi"), content));
  QVERIFY(FileBytes::Write(In("other.avi"), FileBytes::Pattern(100, 3)));
  const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  QVERIFY(QFile::setPermissions(In("film.avi"), readOnly));
  const auto before = FolderSnapshot::Of(FileBytes::Native(dir_->path()));

  form_->Edit1->setText(In("film.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  ModalBoxes boxes;
  boxes.Then([&](QWidget* question) {
    // While the question waits, the user edits the fields; the split already has its
    // texts.
    form_->Edit1->setText(In("other.avi"));
    // At 2 KB the pieces would be 2048 and 512 bytes, so a split that read the field again would
    // fail the comparisons of dp0 and dp1 below.
    form_->Edit2->setText(QStringLiteral("2"));
    // Enter answers Yes here: a split never writes its source.
    (yes ? ModalBoxes::Press(Qt::Key_Return) : ModalBoxes::Click(QMessageBox::No))(question);
  });
  Start(form_->TabSheet1);
  QTRY_VERIFY(!form_->OperationRunning());

  QVERIFY(!boxes.Seen().empty());
  const ModalBoxes::Box& question = boxes.Seen().front();
  QCOMPARE(question.name, QStringLiteral("QuestionBox"));
  QCOMPARE(question.text, QStringLiteral("此文件为只读文件，是否继续？"));
  QCOMPARE(question.icon, QMessageBox::Question);
  QCOMPARE(question.caption, QStringLiteral(" "));  // shows nothing, also on X11
  QCOMPARE(question.buttons.size(), 2);
  // Application-modal: no second operation can start while the split waits.
  QCOMPARE(question.modality, Qt::ApplicationModal);

  if (!yes) {
    QCOMPARE(boxes.Texts().size(), 1);  // nothing follows No
    QCOMPARE(FolderSnapshot::Of(FileBytes::Native(dir_->path())), before);
    return;
  }
  // mid(1) skips the question itself; what is left is what followed it.
  QCOMPARE(boxes.Texts().mid(1), QStringList{QStringLiteral("分割成功！")});
  QCOMPARE(FileBytes::Read(In("film.avi.dp0")), content.mid(0, 1024));
  QCOMPARE(FileBytes::Read(In("film.avi.dp1")), content.mid(1024, 1024));
  QCOMPARE(FileBytes::Read(In("film.avi.dp2")), content.mid(2048));
  // A piece with this name would mean that the path typed during the question had been used.
  QVERIFY(!QFile::exists(In("other.avi.dp0")));
  // Owner, group and others (the "user" bits say what root may do).
  QCOMPARE(QFile::permissions(In("film.avi")) & 0x7077, readOnly);
}

// Enter and Esc must both decline here, unlike in the read-only question, where Enter means Yes.
// Only a deliberate click on Yes joins.
void OperationTest::lastPieceMayBeMissing_data() {
  QTest::addColumn<int>("answer");  // a key, or a button
  QTest::addColumn<bool>("joined");
  QTest::newRow("Enter") << int(Qt::Key_Return) << false;
  QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
  QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
}

// Both pieces are a full 1024 bytes. A complete set ends in a shorter piece, if need be an empty
// one, so without dp2 the set alone cannot tell whether data is lost, and the join has to ask.
void OperationTest::lastPieceMayBeMissing() {
  QFETCH(int, answer);
  QFETCH(bool, joined);
  // 2,048 bytes at 1 KB, without the empty piece that ends the set.
  const QByteArray content = FileBytes::Pattern(2048);
  QVERIFY(FileBytes::Write(In("film.avi.dp0"), content.left(1024)));
  QVERIFY(FileBytes::Write(In("film.avi.dp1"), content.mid(1024)));
  form_->Edit3->setText(In("film.avi.dp0"));
  form_->Edit4->setText(In("joined.avi"));
  ModalBoxes boxes;
  // The column holds a key or a button as a plain int: the value of QMessageBox::Yes is clicked as
  // a button, any other value is pressed as a key.
  boxes.Then(answer == QMessageBox::Yes ? ModalBoxes::Click(QMessageBox::Yes)
                                        : ModalBoxes::Press(Qt::Key(answer)));
  Start(form_->TabSheet2);
  QTRY_VERIFY(!form_->OperationRunning());

  const ModalBoxes::Box& question = boxes.Seen().front();
  QCOMPARE(question.name, QStringLiteral("QuestionBox"));
  // It says how to decide: by the original file's length.
  QCOMPARE(question.text, QStringLiteral("分割文件 film.avi.dp2 可能丢失了。原文件若正好 2,048 "
                                         "字节则可以合并，否则请先找回它。是否仍然合并？"));
  // After a refusal the list is empty: the question is the last thing the user sees.
  QCOMPARE(boxes.Texts().mid(1),
           joined ? QStringList{QStringLiteral("合并成功！")} : QStringList{});
  // A declined join must not leave even an empty output file.
  QCOMPARE(QFile::exists(In("joined.avi")), joined);
  if (joined) QCOMPARE(FileBytes::Read(In("joined.avi")), content);
}

// The number of pieces is length / size + 1 in whole numbers: 2560 / 1024 + 1 = 3, and 4096 / 2048
// + 1 = 3 with the last one empty. An empty file gives 0 + 1 = 1 empty piece, and 300000 bytes at
// 1024 KB fit into one.
void OperationTest::splitAndJoin_data() {
  QTest::addColumn<qint64>("length");
  QTest::addColumn<QString>("size");
  QTest::addColumn<QList<qint64>>("pieces");
  QTest::newRow("2,560 bytes at 1 KB") << qint64{2560} << "1" << QList<qint64>{1024, 1024, 512};
  QTest::newRow("ends in an empty piece") << qint64{4096} << "2" << QList<qint64>{2048, 2048, 0};
  QTest::newRow("empty file") << qint64{0} << "1" << QList<qint64>{0};
  QTest::newRow("one piece") << qint64{300000} << "1024" << QList<qint64>{300000};
}

// A round trip through the window: the split's pieces are checked one by one and as a whole, then
// the same pieces are joined into another folder and compared with the source.
void OperationTest::splitAndJoin() {
  QFETCH(qint64, length);
  QFETCH(QString, size);
  QFETCH(QList<qint64>, pieces);
  // Chinese and blanks in the names.
  const QString source = In(QStringLiteral("影 片.avi"));
  const QByteArray content = FileBytes::Pattern(length);
  QVERIFY(FileBytes::Write(source, content));
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("输出")));

  ModalBoxes boxes;
  form_->Edit1->setText(source);
  form_->Edit2->setText(size);
  Start(form_->TabSheet1);
  QTRY_VERIFY(!form_->OperationRunning());
  QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("分割成功！")});
  QByteArray joined;
  // Checks each size on its own, as a cut in the wrong place would not show in the joined bytes.
  for (qsizetype k = 0; k < pieces.size(); ++k) {
    const QByteArray piece = FileBytes::Read(source + QStringLiteral(".dp%1").arg(k));
    QCOMPARE(piece.size(), pieces[k]);
    joined += piece;
  }
  QCOMPARE(joined, content);
  // Numbers start at 0, so with three pieces .dp3 is the first that must not exist.
  QVERIFY(!QFile::exists(source + QStringLiteral(".dp%1").arg(pieces.size())));

  // The join writes exactly the path typed into Edit4, adding no extension.
  const QString output = In(QStringLiteral("输出/合并的 副本"));
  form_->Edit3->setText(source + QStringLiteral(".dp0"));
  form_->Edit4->setText(output);
  Start(form_->TabSheet2);
  QTRY_VERIFY(!form_->OperationRunning());
  // The same ModalBoxes has watched both runs, so the split's message is still first in the list.
  QCOMPARE(boxes.Texts().last(), QStringLiteral("合并成功！"));
  QCOMPARE(FileBytes::Read(output), content);
  // QDir::Hidden lists dot files too, so a hidden temporary file would be caught as well.
  QCOMPARE(QDir(dir_->filePath(QStringLiteral("输出"))).entryList(QDir::Files | QDir::Hidden),
           QStringList{QStringLiteral("合并的 副本")});
  // Nothing else is left behind beside the pieces: no temporary files.
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 1 + pieces.size());
}

// Return and keypad Enter are different keys in Qt, and the keypad one comes with its own
// modifier; the rows send both kinds to fields of either page.
void OperationTest::enterInAField_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  const int none = Qt::NoModifier, keypad = Qt::KeypadModifier;
  QTest::newRow("Return in Edit1") << "Edit1" << int(Qt::Key_Return) << none;
  QTest::newRow("keypad Enter in Edit2") << "Edit2" << int(Qt::Key_Enter) << keypad;
  QTest::newRow("keypad Enter in Edit3") << "Edit3" << int(Qt::Key_Enter) << keypad;
  QTest::newRow("Return in Edit4") << "Edit4" << int(Qt::Key_Return) << none;
}

// Makes both pages ready to run, a source for the split and a complete set for the join, so that a
// key reaching the wrong page would leave files behind.
void OperationTest::enterInAField() {
  QFETCH(QString, field);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  const QByteArray content = FileBytes::Pattern(2560);
  QVERIFY(FileBytes::Write(In("film.avi"), content));
  for (int k = 0; k < 3; ++k)
    QVERIFY(
        FileBytes::Write(In(QStringLiteral("set.avi.dp%1").arg(k)), content.mid(k * 1024, 1024)));
  form_->Edit1->setText(In("film.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  form_->Edit3->setText(In("set.avi.dp0"));
  form_->Edit4->setText(In("joined.avi"));
  auto* edit = form_->findChild<QLineEdit*>(field);
  QVERIFY(edit != nullptr);
  // The page follows from the field's parent, so the rows need not name it.
  const bool split = edit->parentWidget() == form_->TabSheet1;
  // The page has to be in front before setFocus(): a field on a hidden page cannot take the focus.
  form_->PageControl1->setCurrentWidget(edit->parentWidget());
  edit->setFocus();

  ModalBoxes boxes;
  // With the text that X11 gives both keys.
  QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(key), QStringLiteral("\r"),
                      Qt::KeyboardModifiers(modifiers));
  QTRY_VERIFY(!form_->OperationRunning());

  // Only the page's own operation ran, and all of it.
  QCOMPARE(boxes.Texts(),
           QStringList{split ? QStringLiteral("分割成功！") : QStringLiteral("合并成功！")});
  // Each file stands for one of the two operations, and exactly one of them may exist.
  QCOMPARE(QFile::exists(In("joined.avi")), !split);
  QCOMPARE(QFile::exists(In("film.avi.dp0")), split);
  if (split) {
    QCOMPARE(FileBytes::Read(In("film.avi.dp0")) + FileBytes::Read(In("film.avi.dp1")) +
                 FileBytes::Read(In("film.avi.dp2")),
             content);
    QVERIFY(!QFile::exists(In("film.avi.dp3")));
  } else {
    QCOMPARE(FileBytes::Read(In("joined.avi")), content);
  }
}

// The lists joins and written run in parallel: entry i is the question expected of join i + 1 and
// the file it leaves. Rows with two joins show how the first result affects the second run.
void OperationTest::joinsWhereItMay_data() {
  QTest::addColumn<QString>("output");  // how Edit4 comes to name the file
  QTest::addColumn<QString>("name");    // the name it is given, in the test's folder
  // For each join in a row, what it asks and how it is answered: "-" it asks nothing,
  // "yes" or "enter" (No) the answer to the question.
  QTest::addColumn<QStringList>("joins");
  QTest::addColumn<QStringList>("written");  // by each join, in order; "" for none
  // An offer replaces nothing, also when the last join has taken its name.
  QTest::newRow("offered") << "offered"
                           << "" << QStringList{"-", "-"}
                           << QStringList{"film (1).avi", "film (2).avi"};
  // A name the user gives is asked about as the save dialog asks, No for Enter; so is the
  // result of the last join, which the next one would replace.
  QTest::newRow("typed, yes") << "typed"
                              << "film.avi" << QStringList{"yes", "yes"}
                              << QStringList{"film.avi", "film.avi"};
  QTest::newRow("typed, enter") << "typed"
                                << "film.avi" << QStringList{"enter"} << QStringList{""};
  QTest::newRow("pasted") << "pasted"
                          << "film.avi" << QStringList{"yes"} << QStringList{"film.avi"};
  QTest::newRow("dropped") << "dropped"
                           << "film.avi" << QStringList{"enter"} << QStringList{""};
  // The name is free for the first join only; the file which that join writes makes the second one
  // ask.
  QTest::newRow("typed, free") << "typed"
                               << "new.avi" << QStringList{"-", "yes"}
                               << QStringList{"new.avi", "new.avi"};
  // The save dialog asked already, once.
  QTest::newRow("chosen") << "chosen"
                          << "film.avi" << QStringList{"-", "yes"}
                          << QStringList{"film.avi", "film.avi"};
}

// Brings a name into Edit4 in the row's way, then presses Enter in the field once for each join.
// After each run it checks the boxes that opened, the field and the file written.
void OperationTest::joinsWhereItMay() {
  QFETCH(QString, output);
  QFETCH(QString, name);
  QFETCH(QStringList, joins);
  QFETCH(QStringList, written);
  const QByteArray content = FileBytes::Pattern(2500);
  // 2500 bytes give pieces of 1024, 1024 and 452. The short last one completes the set, so the
  // join has no reason to ask about a missing piece.
  for (int k = 0; k < 3; ++k)
    QVERIFY(
        FileBytes::Write(In(QStringLiteral("film.avi.dp%1").arg(k)), content.mid(k * 1024, 1024)));
  // A newer film.avi beside the older set, readable by its owner only.
  QVERIFY(FileBytes::Write(In("film.avi"), "newer"));
  QVERIFY(QFile::setPermissions(In("film.avi"), QFile::ReadOwner | QFile::WriteOwner));

  ModalBoxes boxes;
  // Opening the first piece also fills Edit4 with an offered name. The "offered" row leaves it at
  // that; the other rows replace it.
  form_->OpenFiles({In("film.avi.dp0")});
  QLineEdit* field = form_->Edit4;
  field->setFocus();
  // With everything selected, typed or pasted text takes the offer's place instead of being added
  // to it.
  field->selectAll();
  if (output == QLatin1String("typed")) {
    QTest::keyClicks(field, In(name));
  } else if (output == QLatin1String("pasted")) {
    QApplication::clipboard()->setText(In(name));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  } else if (output == QLatin1String("dropped")) {
    // Text dragged in, such as a path from a terminal: no file, so the field takes it.
    field->clear();
    QMimeData data;
    data.setText(In(name));
    // The drag is played by sending the field its enter and drop events directly; data has to live
    // until both are handled.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
  } else if (output == QLatin1String("chosen")) {
    // Two answers, as choosing an existing file makes the dialog ask before it closes: the first
    // goes to the dialog, the second to its question.
    boxes.Then(ModalBoxes::Choose(In(name)));
    boxes.Then(ModalBoxes::Click(QMessageBox::Yes));  // the dialog's own question
    form_->jsaveClick();
    QCOMPARE(boxes.Seen().size(), size_t{2});
  }
  // What the field must hold before any join. Where the first join writes nothing, as in "typed,
  // enter", that is the given name; otherwise it is the first file written, which for "offered" is
  // film (1).avi, as film.avi is taken.
  QCOMPARE(field->text(), In(written.front().isEmpty() ? name : written.front()));

  for (qsizetype i = 0; i < joins.size(); ++i) {
    // Boxes pile up over the whole test, and the "chosen" row starts with two; only those from
    // this index on belong to this join.
    const size_t before = boxes.Seen().size();
    // "enter" needs no scripted answer: ModalBoxes presses Return when none is queued, which means
    // No here.
    if (joins[i] == QLatin1String("yes")) boxes.Then(ModalBoxes::Click(QMessageBox::Yes));
    form_->activateWindow();
    // The last join's box may have left the window inactive, so it is activated again before the
    // field gets the focus and the key.
    QVERIFY(QTest::qWaitForWindowActive(form_));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(!form_->OperationRunning());
    QStringList seen;
    for (size_t b = before; b < boxes.Seen().size(); ++b) seen << boxes.Seen()[b].name;
    const QString where = QStringLiteral("join %1: ").arg(i + 1) + seen.join(u',');
    if (joins[i] == QLatin1String("-")) {
      // Exactly one box, the closing message: any question would add a name to the list.
      QVERIFY2(seen == QStringList{"MessageBox"}, qPrintable(where));
    } else {
      QVERIFY2(seen.size() >= 1 && seen.front() == QLatin1String("ReplaceQuestion"),
               qPrintable(where));
      // The question is the first box of this join, so it sits at the index noted before the key
      // was pressed.
      const ModalBoxes::Box& question = boxes.Seen()[before];
      QCOMPARE(question.icon, QMessageBox::Warning);
      QVERIFY2(question.text.contains(QFileInfo(In(name)).fileName()), qPrintable(question.text));
    }
    if (written[i].isEmpty()) {
      // No: nothing ran, and the name is ready to be changed.
      QVERIFY2(seen == QStringList{"ReplaceQuestion"}, qPrintable(where));
      QCOMPARE(FileBytes::Read(In(name)), "newer");
      QCOMPARE(form_->focusWidget(), field);  // the window's, once it is active again
      QCOMPARE(field->selectedText(), field->text());
      continue;
    }
    QCOMPARE(boxes.Texts().last(), QStringLiteral("合并成功！"));
    // In the "offered" row the second join moves on from film (1).avi, which the first has just
    // written, to film (2).avi, and the field has to show the new name.
    QCOMPARE(field->text(), In(written[i]));
    QCOMPARE(FileBytes::Read(In(written[i])), content);
  }
  // In the rows that never write film.avi, the file from the start must still hold its old bytes
  // after all joins.
  if (!written.contains(QStringLiteral("film.avi")))
    QCOMPARE(FileBytes::Read(In("film.avi")), "newer");
  // The replaced file keeps its mode.
  QCOMPARE(QFile::permissions(In("film.avi")) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it;
// without that the slots that QTest looks up by name would have no meta-object.
QTEST_MAIN(OperationTest)
#include "OperationTest.moc"
