#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

// Runs one split or join on a thread of its own, so that the window keeps repainting and
// answering while the bytes move. The work's exceptions never cross into Qt: they end
// the work and come back as its outcome, through finished() on this object's thread.
class BackgroundOperation : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    Ended,      // the operation ran to its end (it has told the user how)
    Failed,     // an error stopped it; errorText is the error box's text
    Cancelled,  // the user cancelled it
  };
  Q_ENUM(Outcome)

  explicit BackgroundOperation(QObject* parent = nullptr);
  // Waits for running work; whoever owns this must have made sure it ends.
  ~BackgroundOperation() override;

  // Starts work on the worker thread; refused (false) while earlier work is running.
  bool Start(std::function<void()> work);
  // From Start until finished() has been emitted.
  bool Running() const { return running_; }
  // True once the work has returned or thrown, while finished() may still be on its way.
  bool WorkEnded() const { return workEnded_.load(); }

 signals:
  void finished(BackgroundOperation::Outcome outcome, const QString& errorText);

 private:
  void Finish(Outcome outcome, const QString& errorText);

  std::thread thread_;
  bool running_ = false;
  std::atomic<bool> workEnded_{true};
};
