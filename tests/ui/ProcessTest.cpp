// The real program as a process, driven through its test hook as a user drives it: what
// a user can lose (a file replaced unasked, a process that never ends) shows only in
// the whole program, with its main(), its event loop and its end.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "FileBytes.h"
#include "WindowProcess.h"

using tesmarin::testing::FolderSnapshot;

class ProcessTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void closingEndsTheProgram_data();
  void closingEndsTheProgram();
  void secondSetAfterTheFirst();
  void answersOnTheTerminal_data();
  void answersOnTheTerminal();
  void fileAfterDashes();
  void typedPieceThenSaveDialog();

 private:
  QString In(const QString& name) const { return dir_->filePath(name); }
  // The set of content in folder/name.dp0, .dp1, ... at 1 KB.
  void MakeSet(const QString& name, const QByteArray& content);
  // Presses Enter where the focus is, and answers the box that follows with Enter.
  void Join(WindowProcess& program, const QString& box);
  // Waits until a split in the folder has written its first working file, and stops the
  // program there: whatever comes next finds the split in the middle of its copy.
  bool StopInTheCopy(const WindowProcess& program);

  std::unique_ptr<QTemporaryDir> dir_;
};

void ProcessTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
}

bool ProcessTest::StopInTheCopy(const WindowProcess& program) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 60000) {
    const QStringList hidden = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
    if (!hidden.filter(QStringLiteral(".tesmarin-new")).isEmpty())
      return ::kill(pid_t(program.Pid()), SIGSTOP) == 0;
    QThread::usleep(200);
  }
  return false;
}

void ProcessTest::closingEndsTheProgram_data() {
  QTest::addColumn<QString>("moment");  // idle, copying, question, box
  QTest::addColumn<bool>("signal");     // SIGTERM instead of the close button
  QTest::newRow("idle, close button") << "idle" << false;
  QTest::newRow("idle, SIGTERM") << "idle" << true;
  QTest::newRow("copying, close button") << "copying" << false;
  QTest::newRow("copying, SIGTERM") << "copying" << true;
  // A box blocks the window's close button; a signal still ends the program.
  QTest::newRow("read-only question, SIGTERM") << "question" << true;
  QTest::newRow("message box, SIGTERM") << "box" << true;
}

void ProcessTest::closingEndsTheProgram() {
  QFETCH(QString, moment);
  QFETCH(bool, signal);
  // 16 MiB in 1 KB pieces: a split of 16,385 pieces, long enough to be caught in its copy.
  QVERIFY(FileBytes::Write(In("film.avi"), FileBytes::Pattern(qint64{16} << 20)));
  if (moment == QLatin1String("question"))
    QVERIFY(QFile::setPermissions(In("film.avi"), QFile::ReadOwner | QFile::ReadGroup));
  const auto before = FolderSnapshot::Of(FileBytes::Native(dir_->path()));

  const QString opened = moment == QLatin1String("box") ? In("gone.avi") : In("film.avi");
  WindowProcess program(dir_->path(), {opened});
  QVERIFY(program.Ready());
  if (moment == QLatin1String("box"))
    QVERIFY(program.NextBox().contains(QStringLiteral("找不到文件！")));
  if (moment == QLatin1String("copying") || moment == QLatin1String("question")) {
    // The split page, with the focus in the size field.
    program.Send(QStringLiteral("type 1"));
    program.Send(QStringLiteral("key Return"));
  }
  if (moment == QLatin1String("question"))
    QVERIFY(program.NextBox().startsWith(QStringLiteral("QuestionBox\t")));
  if (moment == QLatin1String("copying")) QVERIFY(StopInTheCopy(program));

  if (signal)
    QCOMPARE(::kill(pid_t(program.Pid()), SIGTERM), 0);
  else
    program.Send(QStringLiteral("close"));
  ::kill(pid_t(program.Pid()), SIGCONT);
  // It ends on its own; the bound only keeps a program that hangs from holding up the run.
  QVERIFY2(program.EndsWithin(60000), qPrintable(program.Errors()));
  // The split that was cut short has left nothing behind, the source included.
  QCOMPARE(FolderSnapshot::Of(FileBytes::Native(dir_->path())), before);
}

void ProcessTest::MakeSet(const QString& name, const QByteArray& content) {
  QVERIFY(QDir(dir_->path()).mkpath(QFileInfo(In(name)).path()));
  for (qsizetype k = 0; k * 1024 <= content.size(); ++k)
    QVERIFY(
        FileBytes::Write(In(name + QStringLiteral(".dp%1").arg(k)), content.mid(k * 1024, 1024)));
}

void ProcessTest::Join(WindowProcess& program, const QString& box) {
  program.Send(QStringLiteral("key Return"));
  QCOMPARE(program.NextBox(), box);
  program.Send(QStringLiteral("key Return"));
}

void ProcessTest::secondSetAfterTheFirst() {
  // A newer one.bin beside an older set of it, and a second set elsewhere.
  const QByteArray one = FileBytes::Pattern(2500, 1), two = FileBytes::Pattern(3000, 2);
  MakeSet(QStringLiteral("a/one.bin"), one);
  MakeSet(QStringLiteral("k/two.dat"), two);
  QVERIFY(FileBytes::Write(In("a/one.bin"), "newer"));

  // Opened from the desktop, the first set is offered a free name; Enter joins it there.
  WindowProcess program(dir_->path(), {In("a/one.bin.dp0")});
  QVERIFY(program.Ready());
  Join(program, QStringLiteral("MessageBox\t合并成功！"));
  // The second set, chosen with Ctrl+O: the offer follows it, and Enter joins it there.
  program.Send(QStringLiteral("key Ctrl+O"));
  QVERIFY(program.NextBox().startsWith(QStringLiteral("OpenDialog1\t")));
  program.Send(QStringLiteral("key Ctrl+A"));
  program.Send(QStringLiteral("type ") + In("k/two.dat.dp0"));
  program.Send(QStringLiteral("key Return"));
  Join(program, QStringLiteral("MessageBox\t合并成功！"));
  program.Send(QStringLiteral("close"));
  QVERIFY2(program.EndsWithin(60000), qPrintable(program.Errors()));

  QCOMPARE(FileBytes::Read(In("a/one.bin")), QByteArray("newer"));
  QCOMPARE(FileBytes::Read(In("a/one (1).bin")), one);
  QCOMPARE(FileBytes::Read(In("k/two.dat")), two);
  QCOMPARE(QDir(In("a")).entryList(QDir::Files | QDir::Hidden).size(), 2 + 3);
  QCOMPARE(QDir(In("k")).entryList(QDir::Files | QDir::Hidden).size(), 1 + 3);
}

void ProcessTest::typedPieceThenSaveDialog() {
  const QByteArray report = FileBytes::Pattern(5000, 3);
  MakeSet(QStringLiteral("r/report.pdf"), report);
  QVERIFY(FileBytes::Write(In("r/report.pdf"), "newer"));

  // The piece typed into the join page, then Ctrl+S, Enter, Enter.
  WindowProcess program(dir_->path(), {});
  QVERIFY(program.Ready());
  program.Send(QStringLiteral("key Tab"));
  program.Send(QStringLiteral("type ") + In("r/report.pdf.dp0"));
  program.Send(QStringLiteral("key Ctrl+S"));
  QCOMPARE(program.NextBox(), QStringLiteral("SaveDialog1\treport (1).pdf"));
  program.Send(QStringLiteral("key Return"));
  Join(program, QStringLiteral("MessageBox\t合并成功！"));
  program.Send(QStringLiteral("close"));
  QVERIFY2(program.EndsWithin(60000), qPrintable(program.Errors()));

  QCOMPARE(FileBytes::Read(In("r/report.pdf")), QByteArray("newer"));
  QCOMPARE(FileBytes::Read(In("r/report (1).pdf")), report);
}

void ProcessTest::answersOnTheTerminal_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("out");  // how standard output begins
  QTest::addColumn<QString>("err");  // how standard error begins
  QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage: tesmarin [FILE]\n"
                          << "";
  QTest::newRow("-h") << QStringList{"-h", "film.avi"} << 0 << "usage: tesmarin [FILE]\n"
                      << "";
  QTest::newRow("--version") << QStringList{"--version"} << 0
                             << "tesmarin " TESMARIN_TEST_VERSION "\n"
                             << "";
  QTest::newRow("unknown option") << QStringList{"-x"} << 2 << ""
                                  << "tesmarin: unknown option -x\nusage: tesmarin [FILE]";
}

void ProcessTest::answersOnTheTerminal() {
  QFETCH(QStringList, arguments);
  QFETCH(int, status);
  QFETCH(QString, out);
  QFETCH(QString, err);
  QProcess program;
  // No display at all, as over ssh: help and the version need none, and the window,
  // which would, must not open (the wrong option gets Qt's offscreen platform).
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  if (status != 0)
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.start(WindowProcess::Program(), arguments);
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), status);
  const QString printed = QString::fromUtf8(program.readAllStandardOutput());
  const QString errors = QString::fromUtf8(program.readAllStandardError());
  QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
  QVERIFY2(errors.contains(err), qPrintable(errors));
}

void ProcessTest::fileAfterDashes() {
  // After "--", "--help" is a file's name: not there, as the window says once it is up.
  WindowProcess program(dir_->path(), {QStringLiteral("--"), QStringLiteral("--help")});
  QVERIFY(program.Ready());
  QCOMPARE(program.NextBox(), QStringLiteral("MessageBox\t找不到文件！"));
  program.Send(QStringLiteral("key Return"));
  program.Send(QStringLiteral("close"));
  QVERIFY2(program.EndsWithin(60000), qPrintable(program.Errors()));
}

QTEST_GUILESS_MAIN(ProcessTest)
#include "ProcessTest.moc"
