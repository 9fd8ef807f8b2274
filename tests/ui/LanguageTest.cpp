// The window in English, as a user whose session is English meets it: its own texts, the
// engine's messages in its boxes, and Qt's buttons and dialogs all speak English, with
// English lists, plurals and quoted names.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "ElidedLabel.h"
#include "FileBytes.h"
#include "ModalBoxes.h"
#include "SetLook.h"
#include "RecoveryChoice.h"
#include "Unit1.h"
#include "VerdictNotices.h"
#include "WindowFixture.h"
#include "engine/api/Engine.h"
#include "engine/api/Language.h"

class LanguageTest : public WindowFixture {
  Q_OBJECT

 private Q_SLOTS:
  void controls_data();
  void controls();
  void boxes_data();
  void boxes();
  void setCount_data();
  void setCount();
  void listOfPieces();
  void qtDialog();
  void textsFit();
};

void LanguageTest::controls_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("english");
  QTest::newRow("split tab") << "tab 0"
                             << "Split";
  QTest::newRow("join tab") << "tab 1"
                            << "Join";
  QTest::newRow("about tab") << "tab 2"
                             << "About";
  QTest::newRow("source label") << "Label1"
                                << "Choose the file to split:      ";
  QTest::newRow("piece label") << "Label4"
                               << "File to join:";
  QTest::newRow("checksum box") << "ChecksumBox"
                                << "Checksum file";
  QTest::newRow("folder placeholder") << "FolderEdit"
                                      << "The source file's folder";
  QTest::newRow("presets button") << "SizeBut"
                                  << "Sizes";
  QTest::newRow("join button") << "joinbut"
                               << "Join";
  // How many pieces may be lost, counted in pieces.
  QTest::newRow("recovery choices") << "RecoveryBox"
                                    << "None|1 piece|2 pieces|3 pieces|4 pieces";
}

void LanguageTest::controls() {
  QFETCH(QString, control);
  QFETCH(QString, english);
  QHash<QString, QString> shown{
      {"tab 0", form_->PageControl1->tabText(0)},
      {"tab 1", form_->PageControl1->tabText(1)},
      {"tab 2", form_->PageControl1->tabText(2)},
      {"Label1", form_->Label1->text()},
      {"Label4", form_->Label4->text()},
      {"ChecksumBox", form_->ChecksumBox->text()},
      {"FolderEdit", form_->FolderEdit->placeholderText()},
      {"SizeBut", form_->SizeBut->text()},
      {"joinbut", form_->joinbut->text()},
  };
  QStringList choices;
  for (int i = 0; i < form_->RecoveryBox->count(); ++i) choices << form_->RecoveryBox->itemText(i);
  shown.insert(QStringLiteral("RecoveryBox"), choices.join(u'|'));
  QVERIFY(shown.contains(control));
  QCOMPARE(shown.value(control), english);
}

void LanguageTest::boxes_data() {
  QTest::addColumn<QString>("source");  // the file to split: "", "file" or "read-only"
  QTest::addColumn<QString>("folder");  // where its pieces go
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("buttons");
  // A split of a file that is not there: the engine's refusal, and the OK of Qt's boxes.
  QTest::newRow("refusal") << ""
                           << ""
                           << "MessageBox"
                           << "File not found!" << QStringList{"OK"};
  // A read-only source: the engine's question, with Qt's Yes and No.
  QTest::newRow("question") << "read-only"
                            << ""
                            << "QuestionBox"
                            << "This file is read-only. Continue?" << QStringList{"Yes", "No"};
  // A name in a sentence is quoted, so that even a blank one shows.
  QTest::newRow("quoted name") << "file"
                               << " "
                               << "MessageBox"
                               << "Folder “ ” does not exist. Please choose another place to save!"
                               << QStringList{"OK"};
}

void LanguageTest::boxes() {
  QFETCH(QString, source);
  QFETCH(QString, folder);
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(QStringList, buttons);
  if (!source.isEmpty()) QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(3000, 1)));
  if (source == QLatin1String("read-only"))
    QVERIFY(QFile::setPermissions(In("film.avi"), QFile::ReadOwner | QFile::ReadGroup));
  form_->FolderEdit->setText(folder);
  form_->Edit1->setText(In("film.avi"));
  form_->Edit2->setText(QStringLiteral("1"));
  ModalBoxes boxes;
  // Esc: No to the question, and closes the message.
  boxes.Then(ModalBoxes::Press(Qt::Key_Escape));
  Start(form_->TabSheet1);
  QTRY_VERIFY(!form_->OperationRunning());

  QVERIFY(!boxes.Seen().empty());
  const ModalBoxes::Box& box = boxes.Seen().front();
  QCOMPARE(box.name, name);
  QCOMPARE(box.text, text);
  QStringList shown = box.buttons;
  shown.replaceInStrings(QStringLiteral("&"), QString());
  shown.sort();
  buttons.sort();
  QCOMPARE(shown, buttons);
}

void LanguageTest::setCount_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("english");
  // The plural form English takes for the number, not "piece(s)".
  QTest::newRow("one") << 1 << "1 piece, 10 B";
  QTest::newRow("two") << 2 << "2 pieces, 10 B in all";
  QTest::newRow("none") << 0 << "0 pieces, 10 B in all";
}

void LanguageTest::setCount() {
  QFETCH(int, count);
  QFETCH(QString, english);
  tesmarin::SetSummary summary;
  summary.kind = tesmarin::SetSummary::Kind::Whole;
  summary.count = count;
  summary.total = 10;
  QCOMPARE(SetLook::Count(summary), english);
}

void LanguageTest::listOfPieces() {
  // Two pieces lost from a set that its recovery pieces can rebuild: the line names them,
  // and so does the repair's message, in an English list.
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(5000, 1)));
  VerdictNotices notices;
  tesmarin::SplitRequest request{FileBytes::Native(In("film.avi")), "1"};
  request.recovery = 2;
  QCOMPARE(int(tesmarin::Engine::Split(request, {notices}).kind),
           int(tesmarin::Outcome::Kind::Done));
  QVERIFY(QFile::remove(In("film.avi.dp1")) && QFile::remove(In("film.avi.dp3")));
  form_->PageControl1->setCurrentWidget(form_->TabSheet2);
  form_->Edit3->setText(In("film.avi.dp0"));
  const QString lost = QStringLiteral("film.avi.dp1, film.avi.dp3");
  QTRY_COMPARE(form_->SetSummary->FullText(), QStringLiteral("Can be rebuilt: ") + lost);
  ModalBoxes boxes;
  QTest::mouseClick(form_->RepairBut, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!form_->OperationRunning(), 60000);
  QCOMPARE(
      boxes.Texts(),
      QStringList{QStringLiteral("Repaired!\nRebuilt %1 from the recovery pieces!").arg(lost)});
}

void LanguageTest::qtDialog() {
  // Qt's own file dialog, in English too: no Chinese of its translation.
  QStringList captions;
  ModalBoxes boxes;
  boxes.Then(ModalBoxes::NoteCaptions(captions));
  form_->PageControl1->setCurrentWidget(form_->TabSheet1);
  QTest::mouseClick(form_->Spbut, Qt::LeftButton);
  QCOMPARE(captions, (QStringList{"Open", "Look in:", "Files of type:"}));
  QCOMPARE(QFileIconProvider().type(QFileInfo(dir_->path())), QStringLiteral("Folder"));
}

void LanguageTest::textsFit() {
  // English words are longer than the Chinese ones the window was laid out for: every
  // label and button still has room for its whole text.
  for (QWidget* page : {form_->TabSheet1, form_->TabSheet2, form_->TabSheet3}) {
    form_->PageControl1->setCurrentWidget(page);
    QApplication::processEvents();
    for (QWidget* child : page->findChildren<QWidget*>()) {
      const auto* label = qobject_cast<QLabel*>(child);
      const auto* button = qobject_cast<QAbstractButton*>(child);
      const bool text = (label != nullptr && label->pixmap().isNull() && !label->wordWrap()) ||
                        (button != nullptr && !button->text().isEmpty());
      if (!text || child->isHidden()) continue;
      // A push button's size hint has a floor of its own, whatever its text: its text
      // and the frame's margins are what must fit.
      const int needed =
          qobject_cast<const QPushButton*>(child) != nullptr
              ? child->fontMetrics().horizontalAdvance(button->text().remove(u'&')) + 8
              : child->sizeHint().width();
      QVERIFY2(needed <= child->width(),
               qPrintable(QStringLiteral("%1 clips its text: %2 of %3 pixels")
                              .arg(child->objectName())
                              .arg(child->width())
                              .arg(needed)));
    }
  }
}

int main(int argc, char** argv) {
  WindowFixture::EnglishSession();
  QApplication application(argc, argv);
  // The catalogues as built, before they are installed.
  tesmarin::Language::Choose("tesmarin", TESMARIN_BUILD_LOCALEDIR);
  LanguageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "LanguageTest.moc"
