// Files that come from outside the window, named on the command line or dropped onto it:
// which page they open, what the fields then hold, and the free output name offered.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "FileBytes.h"
#include "FreeName.h"
#include "ModalBoxes.h"
#include "Unit1.h"
#include "WindowFixture.h"

// Hands paths to the window through OpenFiles and through drag and drop events, and checks which
// page comes up, what the fields hold and which boxes appear. The free output name is also tested
// alone, through FreeName::For. The opening and dropping tests share the files made by MakeFiles,
// where film.avi lies beside its pieces and clip.mp4 does not exist, so the two sets must lead to
// different offers. ModalBoxes has to exist before a path is opened, as a box may come up during
// the call.
class OutsideFilesTest : public WindowFixture {
  Q_OBJECT

 private Q_SLOTS:
  void freeNames_data();
  void freeNames();
  void opened_data();
  void opened();
  void extraPathsIgnored();
  void dropped_data();
  void dropped();

 private:
  // A piece set film.avi.dp0..dp2, a source film.avi beside it, a folder and a file.
  void MakeFiles();
};

void OutsideFilesTest::MakeFiles() {
  // clip.mp4.dp07 and notes.txt are there as files that must not be taken for pieces.
  for (const char* name : {"film.avi", "film.avi.dp0", "film.avi.dp1", "film.avi.dp2",
                           "clip.mp4.dp0", "clip.mp4.dp07", "notes.txt"})
    QVERIFY(FileBytes::Write(In(name), FileBytes::Pattern(100)));
  // Has a piece's name but is a folder, so the name alone must not decide.
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder.dp0")));
}

// Rows of names already taken, the path asked for and the name that must be offered.
void OutsideFilesTest::freeNames_data() {
  QTest::addColumn<QStringList>("taken");  // in the test's folder; "dir/" makes a folder
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("offered");
  QTest::newRow("free") << QStringList{"film.avi.dp0"} << "film.avi"
                        << "film.avi";
  QTest::newRow("taken") << QStringList{"film.avi"} << "film.avi"
                         << "film (1).avi";
  // Numbers are tried upwards from 1, so with 1 and 2 taken the answer is 3.
  QTest::newRow("first numbers taken")
      << QStringList{"film.avi", "film (1).avi", "film (2).avi"} << "film.avi"
      << "film (3).avi";
  QTest::newRow("before the last extension") << QStringList{"a.tar.gz"} << "a.tar.gz"
                                             << "a.tar (1).gz";
  QTest::newRow("no extension") << QStringList{"README"} << "README"
                                << "README (1)";
  // The only dot is the first character. Taking the rest as an extension would leave no name in
  // front of the number, so the number goes to the end.
  QTest::newRow("all extension") << QStringList{".profile"} << ".profile"
                                 << ".profile (1)";
  QTest::newRow("a folder of the name") << QStringList{"film.avi/"} << "film.avi"
                                        << "film (1).avi";
  // The folder is listed before the file in it, because the test makes them in this order. The dot
  // in "v.1" must not count as the start of an extension.
  QTest::newRow("dot in the folder") << QStringList{"v.1/", "v.1/film"} << "v.1/film"
                                     << "v.1/film (1)";
  QTest::newRow("chinese") << QStringList{"电影.mp4"} << "电影.mp4"
                           << "电影 (1).mp4";
}

void OutsideFilesTest::freeNames() {
  QFETCH(QStringList, taken);
  QFETCH(QString, path);
  QFETCH(QString, offered);
  // A name ending in a slash becomes a folder, any other a small file.
  for (const QString& name : taken) {
    if (name.endsWith(u'/'))
      QVERIFY(QDir(dir_->path()).mkdir(name));
    else
      QVERIFY(FileBytes::Write(In(name), "x"));
  }
  QCOMPARE(FreeName::For(In(path)), In(offered));
}

void OutsideFilesTest::opened_data() {
  QTest::addColumn<QString>("path");  // "@" stands for the test's folder
  QTest::addColumn<bool>("join");
  QTest::addColumn<QString>("output");  // Edit4 for a join
  QTest::addColumn<QStringList>("boxes");
  const QStringList none;
  QTest::newRow("header piece, source beside it")
      << "@/film.avi.dp0" << true << "@/film (1).avi" << none;
  // Edit3 keeps the piece that was named, dp2, while the offered output is the same as for dp0.
  QTest::newRow("a later piece") << "@/film.avi.dp2" << true << "@/film (1).avi" << none;
  // clip.mp4 does not exist, so its name is free and is offered without a number.
  QTest::newRow("piece, source elsewhere") << "@/clip.mp4.dp0" << true << "@/clip.mp4" << none;
  QTest::newRow("leading zero: no piece") << "@/clip.mp4.dp07" << false << "" << none;
  QTest::newRow("any other file") << "@/notes.txt" << false << "" << none;
  QTest::newRow("a folder named as a piece") << "@/folder.dp0" << false << "" << none;
  // A mistyped name on the command line: the page it would open shows it, and a box says
  // that it is not there.
  QTest::newRow("missing piece") << "@/gone.avi.dp0" << false << ""
                                 << QStringList{QStringLiteral("找不到文件！")};
}

// Opens one path and checks the page, the fields, the focus and the boxes.
void OutsideFilesTest::opened() {
  QFETCH(QString, path);
  QFETCH(bool, join);
  QFETCH(QString, output);
  QFETCH(QStringList, boxes);
  MakeFiles();
  // Both fields start with a marker text. The one on the page that was not opened must still hold
  // it afterwards.
  form_->Edit1->setText(QStringLiteral("kept"));
  form_->Edit3->setText(QStringLiteral("kept"));
  ModalBoxes seen;
  form_->OpenFiles({Here(path)});

  // Compared at once, without waiting, so OpenFiles must return only after its box has been
  // answered.
  QCOMPARE(seen.Texts(), boxes);
  QCOMPARE(form_->PageControl1->currentWidget(), join ? form_->TabSheet2 : form_->TabSheet1);
  QCOMPARE((join ? form_->Edit3 : form_->Edit1)->text(), Here(path));
  QCOMPARE((join ? form_->Edit1 : form_->Edit3)->text(), QStringLiteral("kept"));
  if (join) QCOMPARE(form_->Edit4->text(), Here(output));
  // The field to fill in next has the focus, ready for typing over.
  QLineEdit* next = join ? form_->Edit4 : form_->Edit2;
  QCOMPARE(form_->focusWidget(), next);
  // With the whole text selected, the first key typed replaces it. An empty field passes too, as
  // both sides are then empty.
  QCOMPARE(next->selectedText(), next->text());
}

// Passes three paths. Only the first, notes.txt, may be opened, so Edit3 must stay empty although
// the second is a piece.
void OutsideFilesTest::extraPathsIgnored() {
  MakeFiles();
  ModalBoxes boxes;
  form_->OpenFiles({In("notes.txt"), In("film.avi.dp0"), In("film.avi")});
  QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("一次只能打开一个文件，其余的已忽略！")});
  QCOMPARE(boxes.Seen().front().name, QStringLiteral("MessageBox"));
  QCOMPARE(form_->Edit1->text(), In("notes.txt"));
  QVERIFY(form_->Edit3->text().isEmpty());
}

void OutsideFilesTest::dropped_data() {
  QTest::addColumn<QString>("target");  // where the files are dropped
  QTest::addColumn<QStringList>("urls");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QString>("edit3");  // afterwards; "@" stands for the test's folder
  QTest::addColumn<QStringList>("boxes");
  const QStringList none;
  QTest::newRow("piece onto the window")
      << "Form1" << QStringList{"file://@/film.avi.dp1"} << true << "@/film.avi.dp1" << none;
  // Onto a field: the file opens as anywhere else; its address does not become text.
  QTest::newRow("piece onto a field")
      << "Edit3" << QStringList{"file://@/film.avi.dp0"} << true << "@/film.avi.dp0" << none;
  // The first file decides the page: a piece opens the join page even when dropped on a field of
  // the split page.
  QTest::newRow("two files onto the split page's field")
      << "Edit1" << QStringList{"file://@/film.avi.dp0", "file://@/notes.txt"} << true
      << "@/film.avi.dp0" << QStringList{"一次只能打开一个文件，其余的已忽略！"};
  QTest::newRow("no local file") << "Form1" << QStringList{"https://example.org/film.avi.dp0"}
                                 << false << "" << none;
}

// Sends the two events of a drop straight to the target widget, first the entering and then the
// drop itself, as no real mouse drag is available.
void OutsideFilesTest::dropped() {
  QFETCH(QString, target);
  QFETCH(QStringList, urls);
  QFETCH(bool, accepted);
  QFETCH(QString, edit3);
  QFETCH(QStringList, boxes);
  MakeFiles();
  // findChild() searches only below the window, so the window itself needs a case of its own.
  QWidget* widget = target == form_->objectName() ? form_ : form_->findChild<QWidget*>(target);
  QVERIFY(widget != nullptr);
  QMimeData data;
  QList<QUrl> list;
  for (const QString& url : urls) list << QUrl(Here(url));
  data.setUrls(list);
  data.setText(Here(urls.join(u'\n')));  // as file managers add it

  ModalBoxes seen;
  const QPoint inside = widget->rect().center();
  QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enter);
  QCOMPARE(enter.isAccepted(), accepted);
  // A refused drag is not followed by a drop, so the row's remaining columns are not used.
  if (!accepted) return;
  QDropEvent drop(QPointF(inside), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &drop);
  QVERIFY(drop.isAccepted());

  // Waits, so the file may also be opened after the drop event has returned.
  QTRY_COMPARE(form_->Edit3->text(), Here(edit3));
  QTRY_COMPARE(seen.Texts(), boxes);
  QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet2);
  QCOMPARE(form_->Edit4->text(), In("film (1).avi"));
  // Holds even for the drop onto Edit1, where a plain text drop would have inserted the addresses.
  QVERIFY(form_->Edit1->text().isEmpty());
}

QTEST_MAIN(OutsideFilesTest)
#include "OutsideFilesTest.moc"
