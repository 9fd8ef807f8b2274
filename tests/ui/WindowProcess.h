#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The real program, build/tesmarin, run as a process on the offscreen platform with its
// test hook open (ui/TestHook.h): the test sends keys and closes the window as a user
// would, and reads which boxes opened. The process is killed if the test leaves it
// running.
class WindowProcess {
 public:
  // Starts the program in folder with these arguments and waits until its window is up.
  WindowProcess(const QString& folder, const QStringList& arguments);
  ~WindowProcess();
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;

  // The program's file, build/tesmarin.
  static QString Program();

  bool Ready() const { return ready_; }
  qint64 Pid() const { return process_.processId(); }
  // A hook command: "key Return", "type 12", "close".
  void Send(const QString& command);
  // The next box that opens, as "NAME<tab>TEXT", or an empty text when none opens in
  // time.
  QString NextBox(int ms = 10000);
  // Whether the program has ended within ms, of its own accord, with exit code 0.
  bool EndsWithin(int ms);
  // What it wrote to standard error, for a failure's message.
  QString Errors();

 private:
  // The next line the program writes, or a null text once ms have passed.
  QString NextLine(int ms);

  QProcess process_;
  QByteArray buffered_;
  bool ready_ = false;
};
