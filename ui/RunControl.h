#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

#include "engine/api/Outcome.h"
#include "engine/api/RunContext.h"

class WindowNotices;

// Runs one split or join at a time on a thread of its own, so that the window keeps
// repainting and answering while the bytes move, and owns everything about that run:
// its cancel, the short delay before the window looks busy (so a quick run never
// flickers), the boxes that end a cancelled or failed run, and going away while it runs.
// Nothing thrown by the work crosses into Qt: it comes back as the run's outcome.
class RunControl : public QObject {
  Q_OBJECT

 public:
  using Work = std::function<tesmarin::Outcome(const tesmarin::RunContext&)>;

  explicit RunControl(WindowNotices& notices, QObject* parent = nullptr);
  // Ends a run that is still going, quietly, and waits for it.
  ~RunControl() override;

  // Starts work on the worker thread; refused (false) while a run is going.
  bool Start(Work work);
  // Asks the run to stop. Honoured whenever it comes after Start, also before the
  // worker has reached the engine.
  void Cancel();
  // Cancels without a word more to the user: the window is going away. finished() still
  // follows once the run has undone its work.
  void CancelQuietly();
  // From Start until finished() has been emitted.
  bool Running() const { return running_; }
  // The stop of the run that is going, or of the last one: a test that holds a run in
  // the middle lets it go on once it is told to stop.
  std::stop_token Stop() const { return stop_.get_token(); }

  // A run that ends within this long never makes the window look busy.
  static constexpr int kBusyDelayMs = 300;
  // Another delay from the next Start on: a test of a short run makes every run short.
  void SetBusyDelay(std::chrono::milliseconds delay) { busyDelay_.setInterval(delay); }

 signals:
  // The window should look busy (after the delay), or no longer.
  void busyChanged(bool busy);
  // The run has ended and the user has been told; the outcome is for bookkeeping.
  void finished(const tesmarin::Outcome& outcome);

 private:
  void ShowBusy();
  void WorkEnded(const tesmarin::Outcome& outcome);

  WindowNotices& notices_;
  std::jthread thread_;
  std::stop_source stop_;
  QTimer busyDelay_;
  bool running_ = false;
  bool busyShown_ = false;
  bool quiet_ = false;
  std::atomic<bool> workEnded_{true};
};
