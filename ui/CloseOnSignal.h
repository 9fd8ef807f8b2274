#pragma once

#include <QObject>

class QSocketNotifier;

// Makes a polite kill (SIGTERM), Ctrl+C in the terminal that started the program
// (SIGINT) and the end of that terminal or session (SIGHUP) close the program as its
// close button does: a running split or join is cancelled and undoes its work at once,
// and open boxes and dialogs close, instead of the process dying in the middle of a copy
// and leaving its working files for the next run to clear. A second signal ends the
// program at once. The handler only writes a byte to a pipe; the closing happens in the
// window's thread. One at a time.
class CloseOnSignal : public QObject {
  Q_OBJECT

 public:
  explicit CloseOnSignal(QObject* parent = nullptr);
  ~CloseOnSignal() override;

 private:
  void Received();

  QSocketNotifier* notifier_ = nullptr;
};
