// Shows the window on a real display page by page, the split page with its choices made
// and its size menu open, the join page with its line about a verified set, with a set
// that its recovery pieces can repair, and its save dialog, in the middle of a long split, and with
// the box that follows a cancel, and saves a picture of each (window frame included) into the
// folder given. Run by capture-screenshots.sh under Xvfb; not a test.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "ElidedLabel.h"
#include "FileBytes.h"
#include "HintTimingStyle.h"
#include "ProgressStrip.h"
#include "QtTranslation.h"
#include "RecoveryChoice.h"
#include "Unit1.h"
#include "VerdictNotices.h"
#include "engine/api/Engine.h"
#include "engine/sys/FaultSeam.h"

namespace {

// The window's frame, and beyond it whatever else is given (an open menu).
bool Save(const QWidget& window, const QString& path, const QRect& also = QRect()) {
  QScreen* screen = window.screen();
  const QRect area = window.frameGeometry().united(also);
  const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const bool ok = shot.save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QtTranslation::Install(application);
  HintTimingStyle::Install();
  QApplication::setWindowIcon(TForm1::ProgramPicture());

  TForm1 form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  QTest::qWait(500);
  bool ok = true;

  form.Edit1->setText(QStringLiteral("/home/user/视频/旅行记录.mp4"));
  form.Edit2->setText(QStringLiteral("716800"));
  form.PageControl1->setCurrentWidget(form.TabSheet1);
  QTest::qWait(300);
  ok &= Save(form, out.filePath(QStringLiteral("split.png")));

  // Files for the pictures, in folders whose names read well in them.
  QDir folder(QStringLiteral("/tmp/tesmarin-tour/视频"));
  QDir(QStringLiteral("/tmp/tesmarin-tour")).removeRecursively();
  if (!folder.mkpath(QStringLiteral(".")) || !folder.mkpath(QStringLiteral("分割"))) return 1;

  // The split page's choices: a folder for the pieces, the checksum list, two recovery
  // pieces, and the size menu open over them.
  form.FolderEdit->setText(folder.filePath(QStringLiteral("分割")));
  form.ChecksumBox->setChecked(true);
  form.RecoveryBox->setCurrentIndex(2);
  QTest::qWait(300);
  QTimer::singleShot(600, [&] {
    QWidget* menu = QApplication::activePopupWidget();
    if (menu == nullptr) {
      ok = false;
      return;
    }
    ok &= Save(form, out.filePath(QStringLiteral("split-choices.png")), menu->frameGeometry());
    menu->close();
  });
  form.SizeBut->showMenu();
  form.FolderEdit->clear();
  form.ChecksumBox->setChecked(false);
  form.RecoveryBox->setCurrentIndex(0);

  form.Edit3->setText(QStringLiteral("/media/usb/旅行记录.mp4.dp0"));
  form.Edit4->setText(QStringLiteral("/home/user/视频/旅行记录.mp4"));
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  QTest::qWait(300);
  ok &= Save(form, out.filePath(QStringLiteral("join.png")));

  // A set with its checksum list, checked as soon as Edit3 names one of its pieces.
  const QString holiday = folder.filePath(QStringLiteral("假期.mp4"));
  if (!FileBytes::Write(holiday, FileBytes::Pattern(2500000))) return 1;
  VerdictNotices quiet;
  tesmarin::Engine::Split({FileBytes::Native(holiday), "1024",
                           FileBytes::Native(folder.filePath(QStringLiteral("分割"))), true},
                          {quiet});
  form.Edit3->setText(folder.filePath(QStringLiteral("分割/假期.mp4.dp0")));
  form.Edit4->setText(QStringLiteral("/home/user/视频/假期.mp4"));
  for (int i = 0; i < 100 && !form.SetSummary->FullText().contains(QStringLiteral("一致")); ++i)
    QTest::qWait(50);
  QTest::qWait(300);
  ok &= Save(form, out.filePath(QStringLiteral("join-summary.png")));
  // The save dialog in Chinese, offering a free name beside the pieces: the set's own
  // name is taken there.
  if (!FileBytes::Write(folder.filePath(QStringLiteral("分割/假期.mp4")), "newer")) return 1;
  QTimer::singleShot(1500, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) {
      ok = false;
      return;
    }
    ok &= Save(*dialog, out.filePath(QStringLiteral("save-offer.png")));
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  form.jsave->click();

  // A set with recovery pieces and a piece lost: the line says it can be rebuilt, and the
  // page offers to repair it.
  const QString trip = folder.filePath(QStringLiteral("旅行.mp4"));
  if (!FileBytes::Write(trip, FileBytes::Pattern(2500000))) return 1;
  tesmarin::SplitRequest withRecovery{FileBytes::Native(trip), "1024",
                                      FileBytes::Native(folder.filePath(QStringLiteral("分割")))};
  withRecovery.recovery = 1;
  tesmarin::Engine::Split(withRecovery, {quiet});
  QFile::remove(folder.filePath(QStringLiteral("分割/旅行.mp4.dp1")));
  form.Edit3->setText(folder.filePath(QStringLiteral("分割/旅行.mp4.dp0")));
  form.Edit4->setText(QStringLiteral("/home/user/视频/旅行.mp4"));
  for (int i = 0; i < 100 && !form.RepairBut->isVisible(); ++i) QTest::qWait(50);
  QTest::qWait(300);
  ok &= Save(form, out.filePath(QStringLiteral("join-repair.png")));
  form.Edit3->setText(QStringLiteral("/media/usb/旅行记录.mp4.dp0"));
  form.Edit4->setText(QStringLiteral("/home/user/视频/旅行记录.mp4"));

  form.PageControl1->setCurrentWidget(form.TabSheet3);
  QTest::qWait(300);
  ok &= Save(form, out.filePath(QStringLiteral("about.png")));

  // A long split: 96 MiB in 1 MiB pieces on an artificially slow drive, which the split
  // writes from as many workers as there are cores; its picture once a third is done.
  const QString source = folder.filePath(QStringLiteral("旅行记录.mp4"));
  if (!FileBytes::Write(source, FileBytes::Pattern(qint64{96} << 20))) return 1;
  const std::chrono::milliseconds slow(60 * std::max(1u, std::thread::hardware_concurrency()));
  tesmarin::FaultSeam::Delay(tesmarin::SysCall::Copy, slow);
  tesmarin::FaultSeam::Delay(tesmarin::SysCall::Write, slow);
  form.Edit1->setText(source);
  form.Edit2->setText(QStringLiteral("1024"));
  form.PageControl1->setCurrentWidget(form.TabSheet1);
  form.Split->click();
  for (int i = 0; i < 600 && form.SplitProgress->Bar()->value() < 330; ++i) QTest::qWait(50);
  QTest::qWait(1000);  // the speed and the time left need a moment of their own
  ok &= Save(form, out.filePath(QStringLiteral("progress.png")));
  // Cancel, and take the "已取消！" box when it comes, then close it.
  QTimer boxCloser;
  QObject::connect(&boxCloser, &QTimer::timeout, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      boxCloser.stop();
      QTest::qWait(300);
      ok &= Save(*box, out.filePath(QStringLiteral("cancelled-box.png")));
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  boxCloser.start(100);
  form.CancelOperation();
  for (int i = 0; i < 100 && form.OperationRunning(); ++i) QTest::qWait(50);
  tesmarin::FaultSeam::Reset();
  QDir(QStringLiteral("/tmp/tesmarin-tour")).removeRecursively();
  return ok ? 0 : 1;
}
