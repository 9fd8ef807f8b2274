#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "engine/api/Notices.h"

// The three boxes through which the operations speak to the user, for the window:
//  - the message box (MessageDialog),
//  - the question box: question icon, Yes and No (No for Enter, but for the read-only
//    question), a blank caption,
//  - the error box: stop icon, OK, the application title as caption.
// All three are application-modal, so nothing else can start while one is open.
//
// The operations run on a worker thread; Message and Question then show their box on
// the window's thread and wait for it to close. Progress is passed on without waiting.
class WindowNotices : public QObject, public tesmarin::Notices {
  Q_OBJECT

 public:
  explicit WindowNotices(QObject* parent = nullptr);

  void Message(const std::string& text) override;
  bool Question(const std::string& text, Ask ask) override;
  void Progress(const tesmarin::TransferProgress& progress) override;

  // The error box, shown on the window's thread.
  void ErrorBox(const QString& text);

  // While quiet (the window is closing), no box is shown: Message returns at once and
  // Question answers No, also when the worker is already waiting for a box.
  void SetQuiet(bool quiet);
  // True while one of the boxes is open.
  bool BoxOpen() const { return boxOpen_; }

 signals:
  // From the worker thread; connections to the window are queued.
  void progressed(qulonglong done, qulonglong total, qlonglong pieceNo);
  // Around every box, on the window's thread.
  void boxOpening();
  void boxClosed();

 private:
  void ShowMessage(const QString& text);
  bool AskQuestion(const QString& text, Ask ask);
  // Runs call on the window's thread and waits for its answer, or answers quietAnswer
  // once the notices turn quiet: the window never has to keep a worker company.
  template <class Call>
  bool OnWindowThread(Call call, bool quietAnswer);

  std::atomic<bool> quiet_{false};
  std::mutex mutex_;
  std::condition_variable answered_;
  bool boxOpen_ = false;
};
