/*
 * Runs the program as a child process and talks to it in lines: commands go to its standard input,
 * and its output collects in buffered_ until a whole line can be cut off. The constructor takes
 * the first line, which has to be "ready", so NextBox() sees only what follows.
 */
#include "WindowProcess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

WindowProcess::WindowProcess(const QString& folder, const QStringList& arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("TESMARIN_TEST_HOOK"), QStringLiteral("1"));
  process_.setProcessEnvironment(environment);
  process_.setWorkingDirectory(folder);
  process_.start(Program(), arguments);
  ready_ = process_.waitForStarted() && NextLine(20000) == QLatin1String("ready");
}

QString WindowProcess::Program() {
  return QStringLiteral(TESMARIN_WINDOW_PATH);
}

WindowProcess::~WindowProcess() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished();
}

void WindowProcess::Send(const QString& command) {
  process_.write((command + u'\n').toUtf8());
  process_.waitForBytesWritten();
}

// A part of a line stays in buffered_ for the next call. Once the process has ended, its last
// output is still read before giving up.
QString WindowProcess::NextLine(int ms) {
  const QDeadlineTimer deadline(ms);
  for (;;) {
    const qsizetype end = buffered_.indexOf('\n');
    if (end >= 0) {
      const QString line = QString::fromUtf8(buffered_.left(end));
      buffered_.remove(0, end + 1);
      return line;
    }
    if (process_.state() == QProcess::NotRunning) {
      buffered_ += process_.readAllStandardOutput();
      if (!buffered_.contains('\n')) return QString();
      continue;
    }
    if (deadline.hasExpired()) return QString();
    if (process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
      buffered_ += process_.readAllStandardOutput();
  }
}

QString WindowProcess::NextBox(int ms) {
  const QString line = NextLine(ms);
  // A line of another kind is used up as well and gives an empty text.
  return line.startsWith(QLatin1String("box ")) ? line.mid(4) : QString();
}

bool WindowProcess::EndsWithin(int ms) {
  if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(ms)) return false;
  // The exit code means nothing after a crash, so the status is asked first.
  return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

QString WindowProcess::Errors() {
  return QString::fromUtf8(process_.readAllStandardError());
}
