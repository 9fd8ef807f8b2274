// The three browse buttons with Qt's own file dialogs, driven as the user drives them,
// and the join that follows a chosen or a cancelled output.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "FileBytes.h"
#include "FileDialog.h"
#include "ModalBoxes.h"
#include "Unit1.h"
#include "WindowFixture.h"

class FileChoosingTest : public WindowFixture {
  Q_OBJECT

 private Q_SLOTS:
  void filters_data();
  void filters();
  void openButtons();
  void startFolders();
  void saveButton_data();
  void saveButton();
  void cancelledSaveKeepsTheOutput();
  void browseKeys();

 private:
  void Click(QToolButton* button);
  // What Qt's dialog shows when it has no filter.
  static QStringList NoFilter() { return QFileDialog().nameFilters(); }
};

void FileChoosingTest::Click(QToolButton* button) {
  form_->PageControl1->setCurrentWidget(button->parentWidget());
  QTest::mouseClick(button, Qt::LeftButton);
}

void FileChoosingTest::filters_data() {
  QTest::addColumn<QString>("textForm");
  QTest::addColumn<QStringList>("shown");
  QTest::newRow("piece filter") << "dp0 files(*.dp0)|*.dp0" << QStringList{"dp0 files(*.dp0)"};
  // "*.*" means every file, also one without a dot.
  QTest::newRow("all files") << "all files(*.*)|*.*" << QStringList{"all files(*)"};
  QTest::newRow("bare extension") << ".avi" << QStringList{"*.avi"};
  QTest::newRow("none") << "" << QStringList{};
  QTest::newRow("description without pattern")
      << "Videos|*.avi;*.mpg|Any|*.*" << QStringList{"Videos (*.avi *.mpg)", "Any (*)"};
}

void FileChoosingTest::filters() {
  QFETCH(QString, textForm);
  QFETCH(QStringList, shown);
  QCOMPARE(FileDialog::QtFilters(textForm), shown);
}

void FileChoosingTest::openButtons() {
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(10)));
  QVERIFY(FileBytes::Write(In("film.avi.dp0"), FileBytes::Pattern(10)));
  form_->Edit3->setText(QStringLiteral("kept"));

  struct Step {
    QToolButton* button;
    QString choice;  // null: cancel
    QStringList filters;
    QString offered;  // the name the dialog offers
    QLineEdit* field;
    QString fieldAfter;
  };
  const QStringList all{QStringLiteral("all files(*)")};
  const QStringList none = NoFilter();
  const QStringList piece{QStringLiteral("dp0 files(*.dp0)")};
  const Step steps[] = {
      {form_->Spbut, In("film.avi"), none, "", form_->Edit1, In("film.avi")},
      // A cancel leaves the field as it was: not the other button's last choice. The
      // split's source is no piece: the join does not offer it.
      {form_->jbut, QString(), piece, "", form_->Edit3, "kept"},
      {form_->Spbut, QString(), all, "film.avi", form_->Edit1, In("film.avi")},
      {form_->jbut, In("film.avi.dp0"), piece, "", form_->Edit3, In("film.avi.dp0")},
      {form_->Spbut, QString(), all, "film.avi.dp0", form_->Edit1, In("film.avi")},
      {form_->jbut, QString(), piece, "film.avi.dp0", form_->Edit3, In("film.avi.dp0")},
  };
  for (const Step& step : steps) {
    ModalBoxes boxes;
    boxes.Then(ModalBoxes::Choose(step.choice));
    Click(step.button);
    const QString where = step.button->objectName() + QStringLiteral(" choosing ") + step.choice;
    QVERIFY2(boxes.Seen().size() == 1, qPrintable(where));
    const ModalBoxes::Box& dialog = boxes.Seen().front();
    QCOMPARE(dialog.name, QStringLiteral("OpenDialog1"));
    QCOMPARE(dialog.modality, Qt::ApplicationModal);
    QVERIFY2(dialog.filters == step.filters, qPrintable(where + ": " + dialog.filters.join(u',')));
    QVERIFY2(dialog.text == step.offered, qPrintable(where + ": offered " + dialog.text));
    QVERIFY2(step.field->text() == step.fieldAfter, qPrintable(where + ": " + step.field->text()));
  }
}

void FileChoosingTest::startFolders() {
  for (const char* folder : {"pieces", "source", "set"}) QVERIFY(QDir(dir_->path()).mkdir(folder));
  for (const char* file : {"pieces/film.avi.dp0", "source/film.avi", "set/clip.mp4.dp0"})
    QVERIFY(FileBytes::Write(In(file), FileBytes::Pattern(10)));

  struct Step {
    QToolButton* button;
    QString choice;  // null: cancel
    QString offered;
    QString folder;  // where the dialog opens
  };
  const Step steps[] = {
      {form_->jbut, In("pieces/film.avi.dp0"), "", ""},
      {form_->Spbut, In("source/film.avi"), "film.avi.dp0", In("pieces")},
      // The join opens where its last piece was, with the split's source not chosen.
      {form_->jbut, QString(), "", In("pieces")},
      {form_->Spbut, QString(), "film.avi", In("source")},
      {form_->jbut, In("set/clip.mp4.dp0"), "", In("pieces")},
      // A piece, the join's own last choice, is offered where it lies.
      {form_->jbut, QString(), "clip.mp4.dp0", In("set")},
      // The save dialog opens in the folder of the piece that Edit3 names.
      {form_->jsave, QString(), "clip.mp4", In("set")},
  };
  for (const Step& step : steps) {
    ModalBoxes boxes;
    boxes.Then(ModalBoxes::Choose(step.choice));
    Click(step.button);
    const QString where = step.button->objectName() + QStringLiteral(" choosing ") + step.choice;
    QVERIFY2(boxes.Seen().size() == 1, qPrintable(where));
    const ModalBoxes::Box& dialog = boxes.Seen().front();
    QVERIFY2(dialog.text == step.offered, qPrintable(where + ": offered " + dialog.text));
    if (!step.folder.isEmpty())
      QVERIFY2(dialog.folder == step.folder, qPrintable(where + ": in " + dialog.folder));
  }
  QCOMPARE(form_->Edit3->text(), In("set/clip.mp4.dp0"));
  QCOMPARE(form_->Edit1->text(), In("source/film.avi"));
}

void FileChoosingTest::saveButton_data() {
  QTest::addColumn<QString>("piece");   // Edit3; "@" stands for the test's folder
  QTest::addColumn<QString>("choice");  // typed into the dialog; null: cancel
  QTest::addColumn<QStringList>("filters");
  QTest::addColumn<QString>("offered");
  QTest::addColumn<QString>("output");  // Edit4 afterwards; it held "@/kept.bin"

  const QStringList avi{QStringLiteral("*.avi")};
  QTest::newRow("offered name accepted") << "@/film.avi.dp0"
                                         << "@/film.avi" << avi << "film.avi"
                                         << "@/film.avi";
  QTest::newRow("name without extension") << "@/film.avi.dp0"
                                          << "@/copy" << avi << "film.avi"
                                          << "@/copy.avi";
  QTest::newRow("extension in capitals") << "@/film.avi.dp0"
                                         << "@/COPY.AVI" << avi << "film.avi"
                                         << "@/COPY.AVI";
  QTest::newRow("other extension") << "@/film.avi.dp0"
                                   << "@/copy.mp4" << avi << "film.avi"
                                   << "@/copy.mp4.avi";
  QTest::newRow("cancelled") << "@/film.avi.dp0" << QString() << avi << "film.avi"
                             << "@/kept.bin";
  QTest::newRow("no piece named") << ""
                                  << "@/out.bin" << NoFilter() << ""
                                  << "@/out.bin";
  QTest::newRow("source without extension") << "@/readme.dp0"
                                            << "@/readme" << NoFilter() << "readme"
                                            << "@/readme";
  QTest::newRow("chinese name") << "@/电影.MP4.dp3"
                                << "@/电影.mp4" << QStringList{"*.MP4"} << "电影.MP4"
                                << "@/电影.mp4";
}

void FileChoosingTest::saveButton() {
  QFETCH(QString, piece);
  QFETCH(QString, choice);
  QFETCH(QStringList, filters);
  QFETCH(QString, offered);
  QFETCH(QString, output);
  form_->Edit3->setText(Here(piece));
  form_->Edit4->setText(Here(QStringLiteral("@/kept.bin")));

  ModalBoxes boxes;
  boxes.Then(ModalBoxes::Choose(choice.isNull() ? QString() : Here(choice)));
  Click(form_->jsave);
  QCOMPARE(boxes.Seen().size(), size_t{1});
  const ModalBoxes::Box& dialog = boxes.Seen().front();
  QCOMPARE(dialog.name, QStringLiteral("SaveDialog1"));
  QCOMPARE(dialog.filters, filters);
  QCOMPARE(dialog.text, offered);
  QCOMPARE(form_->Edit4->text(), Here(output));
}

void FileChoosingTest::cancelledSaveKeepsTheOutput() {
  const QByteArray content = FileBytes::Pattern(1500);
  QVERIFY(FileBytes::Write(In("film.avi.dp0"), content.left(1024)));
  QVERIFY(FileBytes::Write(In("film.avi.dp1"), content.mid(1024)));
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("out")));
  form_->Edit3->setText(In("film.avi.dp0"));

  ModalBoxes boxes;
  boxes.Then(ModalBoxes::Choose(In("out/film.avi")));
  Click(form_->jsave);
  QCOMPARE(form_->Edit4->text(), In("out/film.avi"));
  boxes.Then(ModalBoxes::Choose(QString()));
  Click(form_->jsave);
  QCOMPARE(form_->Edit4->text(), In("out/film.avi"));

  // The join writes what Edit4 shows, not the bare name the cancelled dialog offered.
  form_->PageControl1->setCurrentWidget(form_->TabSheet2);
  QTest::mouseClick(form_->joinbut, Qt::LeftButton);
  QTRY_VERIFY(!form_->OperationRunning());
  QCOMPARE(boxes.Texts().last(), QStringLiteral("合并成功！"));
  QCOMPARE(FileBytes::Read(In("out/film.avi")), content);
  QVERIFY(!QFile::exists(QStringLiteral("film.avi")));
  QVERIFY(!QFile::exists(QStringLiteral("film.avi.avi")));
}

void FileChoosingTest::browseKeys() {
  struct Step {
    QWidget* page;
    QWidget* focus;
    Qt::Key key;
    QString dialog;  // the dialog that opens; empty: none
    QStringList filters;
  };
  QWidget* tabs = form_->PageControl1->tabBar();
  const Step steps[] = {
      // A key of a page that is not in front does nothing.
      {form_->TabSheet3, tabs, Qt::Key_O, "", {}},
      {form_->TabSheet3, tabs, Qt::Key_S, "", {}},
      {form_->TabSheet1, form_->Edit2, Qt::Key_S, "", {}},
      // Spbut, jbut, jsave.
      {form_->TabSheet1, form_->Edit2, Qt::Key_O, "OpenDialog1", NoFilter()},
      {form_->TabSheet2, tabs, Qt::Key_O, "OpenDialog1", {QStringLiteral("dp0 files(*.dp0)")}},
      {form_->TabSheet2, form_->Edit4, Qt::Key_S, "SaveDialog1", NoFilter()},
  };
  // A button clicks a moment after its key, once it has shown itself pressed. A key that
  // clicked a hidden button would open that button's dialog before the next one expected.
  ModalBoxes boxes;
  size_t opened = 0;
  for (const Step& step : steps) {
    // Keys reach only the active window, which the offscreen platform does not give
    // back to the window when a dialog closes.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_));
    form_->PageControl1->setCurrentWidget(step.page);
    step.focus->setFocus();
    boxes.Then(ModalBoxes::Choose(QString()));  // also for a dialog that must not open
    QTest::keyClick(step.focus, step.key, Qt::ControlModifier);
    if (step.dialog.isEmpty()) continue;
    ++opened;
    QTRY_COMPARE(boxes.Seen().size(), opened);
    const ModalBoxes::Box& dialog = boxes.Seen().back();
    const QString where = QKeySequence(step.key | Qt::ControlModifier).toString() + " on " +
                          form_->PageControl1->tabText(form_->PageControl1->indexOf(step.page));
    QVERIFY2(dialog.name == step.dialog, qPrintable(where + ": " + dialog.name));
    QVERIFY2(dialog.filters == step.filters, qPrintable(where + ": " + dialog.filters.join(u',')));
  }
}

QTEST_MAIN(FileChoosingTest)
#include "FileChoosingTest.moc"
