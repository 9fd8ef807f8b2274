#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QWidget;

// A door for tests that drive the real program as a process, open only while the
// environment variable TESMARIN_TEST_HOOK is set (Install does nothing otherwise). It
// reads commands from standard input, one a line:
//   key KEYS    presses and releases KEYS (QKeySequence's portable text: "Return",
//               "Ctrl+O") in the focused control of the box in front, or of the window
//   type TEXT   types TEXT there, one character at a time
//   close       closes the window as its title bar's close button does
// and tells on standard output what a user would see, one a line:
//   ready               the window is up and has taken the files named on the command line
//   box NAME<tab>TEXT   a box, dialog or menu has opened (its object name, and its text,
//                       a file dialog's offered name, "\n" for a line break)
// Keys go through Qt as typed keys do, so shortcuts, Enter in a field and the boxes'
// default buttons all work as for a user.
class TestHook : public QObject {
  Q_OBJECT

 public:
  static void Install(QWidget* window);

 private:
  explicit TestHook(QWidget* window);

  void ReadCommands();
  // Runs the commands read, in order, each once the window or box it is for is active.
  void RunCommands();
  void Deliver(const QString& keys, bool typed);
  void WatchBoxes();
  static void Say(const QString& line);

  QWidget* window_;
  QSocketNotifier* input_;
  QByteArray pending_;
  QStringList commands_;
  int waits_ = 0;
  bool waiting_ = false;  // for a window to become active
  QPointer<QWidget> lastBox_;
};
