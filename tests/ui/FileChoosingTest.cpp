// The three browse buttons with Qt's own file dialogs, driven as the user drives them,
// and the join that follows a chosen or a cancelled output.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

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
  void startsAtTheField_data();
  void startsAtTheField();
  void saveButton_data();
  void saveButton();
  void cancelledSaveKeepsTheOutput();
  void replaceAsked_data();
  void replaceAsked();
  void outputFollowsTheSet_data();
  void outputFollowsTheSet();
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
      // Each button starts at its own field's file: not the other button's last choice.
      {form_->Spbut, QString(), all, "film.avi", form_->Edit1, In("film.avi")},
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
      // Each opens at the file its field names: the join at its piece, not at the split's
      // source chosen since.
      {form_->jbut, QString(), "film.avi.dp0", In("pieces")},
      {form_->Spbut, QString(), "film.avi", In("source")},
      {form_->jbut, In("set/clip.mp4.dp0"), "film.avi.dp0", In("pieces")},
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

void FileChoosingTest::startsAtTheField_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("field");   // what the button's field holds; "@": the test's folder
  QTest::addColumn<QString>("folder");  // where the dialog opens; empty: not the field's
  QTest::addColumn<QString>("offered");
  QTest::newRow("source") << "Spbut"
                          << "@/source/film.avi"
                          << "@/source"
                          << "film.avi";
  QTest::newRow("source not there yet") << "Spbut"
                                        << "@/source/new.avi"
                                        << "@/source"
                                        << "new.avi";
  QTest::newRow("source in a folder not there") << "Spbut"
                                                << "@/nowhere/film.avi"
                                                << ""
                                                << "";
  QTest::newRow("piece") << "jbut"
                         << "@/set/clip.mp4.dp0"
                         << "@/set"
                         << "clip.mp4.dp0";
  // The join's dialog offers only a piece.
  QTest::newRow("no piece") << "jbut"
                            << "@/set/notes.txt"
                            << "@/set"
                            << "";
  QTest::newRow("pieces' folder") << "FolderBut"
                                  << "@/set"
                                  << "@/set"
                                  << "";
}

void FileChoosingTest::startsAtTheField() {
  QFETCH(QString, button);
  QFETCH(QString, field);
  QFETCH(QString, folder);
  QFETCH(QString, offered);
  for (const char* name : {"source", "set"}) QVERIFY(QDir(dir_->path()).mkdir(name));
  for (const char* file : {"source/film.avi", "set/clip.mp4.dp0", "set/notes.txt"})
    QVERIFY(FileBytes::Write(In(file), FileBytes::Pattern(10)));
  auto* clicked = form_->findChild<QToolButton*>(button);
  QLineEdit* edit = clicked == form_->Spbut  ? form_->Edit1
                    : clicked == form_->jbut ? form_->Edit3
                                             : form_->FolderEdit;
  edit->setText(Here(field));
  ModalBoxes boxes;
  boxes.Then(ModalBoxes::Choose(QString()));
  Click(clicked);
  QCOMPARE(boxes.Seen().size(), size_t{1});
  const ModalBoxes::Box& dialog = boxes.Seen().front();
  if (folder.isEmpty())
    QVERIFY2(!dialog.folder.startsWith(dir_->path()), qPrintable(dialog.folder));
  else
    QCOMPARE(dialog.folder, Here(folder));
  QCOMPARE(dialog.text, offered);
  QCOMPARE(edit->text(), Here(field));  // cancelled: as it was
}

void FileChoosingTest::saveButton_data() {
  QTest::addColumn<QString>("piece");   // Edit3; "@" stands for the test's folder
  QTest::addColumn<QString>("choice");  // typed into the dialog; null: cancel
  QTest::addColumn<QStringList>("filters");
  QTest::addColumn<QString>("offered");
  QTest::addColumn<QString>("output");     // Edit4 afterwards; it held "@/kept.bin"
  QTest::addColumn<QStringList>("taken");  // files in the test's folder

  const QStringList avi{QStringLiteral("*.avi")};
  QTest::newRow("offered name accepted") << "@/film.avi.dp0"
                                         << "@/film.avi" << avi << "film.avi"
                                         << "@/film.avi" << QStringList{};
  QTest::newRow("name without extension") << "@/film.avi.dp0"
                                          << "@/copy" << avi << "film.avi"
                                          << "@/copy.avi" << QStringList{};
  QTest::newRow("extension in capitals") << "@/film.avi.dp0"
                                         << "@/COPY.AVI" << avi << "film.avi"
                                         << "@/COPY.AVI" << QStringList{};
  QTest::newRow("other extension") << "@/film.avi.dp0"
                                   << "@/copy.mp4" << avi << "film.avi"
                                   << "@/copy.mp4.avi" << QStringList{};
  QTest::newRow("cancelled") << "@/film.avi.dp0" << QString() << avi << "film.avi"
                             << "@/kept.bin" << QStringList{};
  QTest::newRow("no piece named") << ""
                                  << "@/out.bin" << NoFilter() << ""
                                  << "@/out.bin" << QStringList{};
  QTest::newRow("source without extension") << "@/readme.dp0"
                                            << "@/readme" << NoFilter() << "readme"
                                            << "@/readme" << QStringList{};
  QTest::newRow("chinese name") << "@/电影.MP4.dp3"
                                << "@/电影.mp4" << QStringList{"*.MP4"} << "电影.MP4"
                                << "@/电影.mp4" << QStringList{};
  // The offer never names a file that is there: accepting it replaces nothing.
  QTest::newRow("source name taken") << "@/film.avi.dp0"
                                     << "@/film (1).avi" << avi << "film (1).avi"
                                     << "@/film (1).avi" << QStringList{"film.avi"};
  QTest::newRow("first numbers taken") << "@/film.avi.dp0" << QString() << avi << "film (2).avi"
                                       << "@/kept.bin" << QStringList{"film.avi", "film (1).avi"};
}

void FileChoosingTest::saveButton() {
  QFETCH(QString, piece);
  QFETCH(QString, choice);
  QFETCH(QStringList, filters);
  QFETCH(QString, offered);
  QFETCH(QString, output);
  QFETCH(QStringList, taken);
  for (const QString& name : taken) QVERIFY(FileBytes::Write(In(name), "older"));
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

void FileChoosingTest::replaceAsked_data() {
  QTest::addColumn<QString>("choice");     // typed into the dialog, in the test's folder
  QTest::addColumn<QString>("answers");    // to the questions that follow, in order
  QTest::addColumn<QStringList>("boxes");  // the names of the boxes seen
  QTest::addColumn<QString>("output");     // Edit4 afterwards; it held "kept.bin"
  const QString dialog = QStringLiteral("SaveDialog1");
  // The platform dialog's own question (Qt's has no name), or ours in its words.
  const QString question;
  const QString ours = QStringLiteral("ReplaceQuestion");
  QTest::newRow("a free name") << "new.avi"
                               << "" << QStringList{dialog} << "new.avi";
  QTest::newRow("existing file, Yes") << "copy.avi"
                                      << "yes" << QStringList{dialog, question} << "copy.avi";
  // Enter answers No, and No goes back to the dialog, here cancelled.
  QTest::newRow("existing file, Enter")
      << "copy.avi"
      << "enter" << QStringList{dialog, question, dialog} << "kept.bin";
  // The extension added afterwards makes the name of a file that is there.
  QTest::newRow("extension makes an existing name, Yes")
      << "copy"
      << "yes" << QStringList{dialog, ours} << "copy.avi";
  QTest::newRow("extension makes an existing name, Enter")
      << "copy"
      << "enter" << QStringList{dialog, ours, dialog} << "kept.bin";
}

void FileChoosingTest::replaceAsked() {
  QFETCH(QString, choice);
  QFETCH(QString, answers);
  QFETCH(QStringList, boxes);
  QFETCH(QString, output);
  QVERIFY(FileBytes::Write(In("copy.avi"), "older"));
  form_->Edit3->setText(In("film.avi.dp0"));
  form_->Edit4->setText(In("kept.bin"));

  ModalBoxes seen;
  seen.Then(ModalBoxes::Choose(In(choice)));
  if (answers == QLatin1String("yes")) seen.Then(ModalBoxes::Click(QMessageBox::Yes));
  if (answers == QLatin1String("enter")) {
    seen.Then(ModalBoxes::Press(Qt::Key_Return));
    seen.Then(ModalBoxes::Choose(QString()));
  }
  Click(form_->jsave);
  QStringList names;
  for (const ModalBoxes::Box& box : seen.Seen()) names << box.name;
  QCOMPARE(names, boxes);
  for (const ModalBoxes::Box& box : seen.Seen()) {
    if (box.name == QLatin1String("SaveDialog1")) continue;
    // A warning that names the file, with Yes and No.
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("copy.avi")), qPrintable(box.text));
    QCOMPARE(box.buttons.size(), 2);
  }
  // Asked again after a No, the dialog offers what was typed.
  if (seen.Seen().size() == 3) QCOMPARE(seen.Seen().back().text, choice);
  QCOMPARE(form_->Edit4->text(), In(output));
  QCOMPARE(FileBytes::Read(In("copy.avi")), QByteArray("older"));
}

void FileChoosingTest::outputFollowsTheSet_data() {
  QTest::addColumn<QString>("before");  // Edit4 before the set changes: how it was filled
  QTest::addColumn<QString>("change");  // how Edit3 comes to name another set
  QTest::addColumn<QString>("output");  // Edit4 afterwards; "@" stands for the test's folder
  const QString next = QStringLiteral("@/k/two (1).dat");
  for (const char* change : {"browse", "typing", "paste", "drop"})
    QTest::addRow("offered, then %s", change) << "offered" << change << next;
  // A name typed for the old set was meant for its join: the new set gets its free offer,
  // however the name came (typing, dropped text) and however the set changes.
  for (const char* change : {"browse", "typing", "drop"})
    QTest::addRow("typed, then %s", change) << "typed" << change << next;
  // Another piece of the same set is no other set: the name typed for it stays.
  for (const char* before : {"typed", "dropped text"})
    QTest::addRow("%s, then the same set", before) << before << "same set"
                                                   << "mine.bin";
  // A name chosen in the dialog stays.
  QTest::newRow("chosen, then browse") << "chosen"
                                       << "browse"
                                       << "@/chosen.bin";
  QTest::newRow("chosen, then drop") << "chosen"
                                     << "drop"
                                     << "@/chosen.bin";
  // An empty output stays empty, as it always has, until a file comes from outside.
  QTest::newRow("empty, then browse") << "empty"
                                      << "browse"
                                      << "";
  QTest::newRow("empty, then drop") << "empty"
                                    << "drop" << next;
}

void FileChoosingTest::outputFollowsTheSet() {
  QFETCH(QString, before);
  QFETCH(QString, change);
  QFETCH(QString, output);
  for (const char* folder : {"a", "k"}) QVERIFY(QDir(dir_->path()).mkdir(folder));
  // The second set's own name is taken: the offer for it is the next free one.
  for (const char* file : {"a/one.bin.dp0", "a/one.bin.dp1", "k/two.dat.dp0", "k/two.dat"})
    QVERIFY(FileBytes::Write(In(file), FileBytes::Pattern(10)));
  form_->PageControl1->setCurrentWidget(form_->TabSheet2);
  ModalBoxes boxes;
  if (before != QLatin1String("empty")) form_->OpenFiles({In("a/one.bin.dp0")});
  QCOMPARE(form_->Edit4->text(), before == QLatin1String("empty") ? "" : In("a/one.bin"));
  if (before == QLatin1String("typed")) {
    form_->Edit4->setFocus();
    form_->Edit4->selectAll();
    QTest::keyClicks(form_->Edit4, QStringLiteral("mine.bin"));
  } else if (before == QLatin1String("dropped text")) {
    QMimeData data;
    data.setText(QStringLiteral("mine.bin"));
    form_->Edit4->clear();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->Edit4, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->Edit4, &drop);
    QCOMPARE(form_->Edit4->text(), QStringLiteral("mine.bin"));
  } else if (before == QLatin1String("chosen")) {
    boxes.Then(ModalBoxes::Choose(In("chosen.bin")));
    Click(form_->jsave);
  }

  const QString second =
      change == QLatin1String("same set") ? In("a/one.bin.dp1") : In("k/two.dat.dp0");
  if (change == QLatin1String("browse") || change == QLatin1String("same set")) {
    boxes.Then(ModalBoxes::Choose(second));
    Click(form_->jbut);
  } else if (change == QLatin1String("typing") || change == QLatin1String("paste")) {
    form_->Edit3->setFocus();
    form_->Edit3->selectAll();
    if (change == QLatin1String("typing")) {
      QTest::keyClicks(form_->Edit3, second);
    } else {
      QApplication::clipboard()->setText(second);
      QTest::keyClick(form_->Edit3, Qt::Key_V, Qt::ControlModifier);
    }
  } else {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(second)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->Edit3, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->Edit3, &drop);
  }
  QTRY_COMPARE(form_->Edit3->text(), second);
  QCOMPARE(form_->Edit4->text(), Here(output));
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
