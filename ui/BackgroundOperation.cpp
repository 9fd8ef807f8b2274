/*
 * Carries one piece of work to a worker thread and its outcome back. Start launches the thread,
 * which turns whatever the work throws into an outcome and queues Finish on this object's thread;
 * Finish joins, then signals. The worker writes workEnded_ while others may read it, hence its
 * atomic type.
 */
#include "BackgroundOperation.h"

#include <exception>

#include "EngineError.h"
#include "OperationCancelled.h"

BackgroundOperation::BackgroundOperation(QObject* parent) : QObject(parent) {}

BackgroundOperation::~BackgroundOperation() {
  if (thread_.joinable()) thread_.join();
}

bool BackgroundOperation::Start(std::function<void()> work) {
  if (running_) return false;
  if (thread_.joinable()) thread_.join();
  running_ = true;
  workEnded_ = false;
  thread_ = std::thread([this, work = std::move(work)] {
    Outcome outcome = Outcome::Ended;
    QString errorText;
    try {
      work();
    } catch (const tesmarin::OperationCancelled&) {
      outcome = Outcome::Cancelled;
    } catch (const tesmarin::EngineError& e) {
      outcome = Outcome::Failed;
      errorText = QString::fromStdString(e.BoxText());
    } catch (const std::exception& e) {
      outcome = Outcome::Failed;
      errorText = QString::fromStdString(e.what());
    } catch (...) {
      outcome = Outcome::Failed;
      errorText = QStringLiteral("Unknown error.");
    }
    workEnded_ = true;
    // Queued, so that Finish joins from this object's thread: a thread cannot join itself.
    QMetaObject::invokeMethod(
        this, [this, outcome, errorText] { Finish(outcome, errorText); }, Qt::QueuedConnection);
  });
  return true;
}

void BackgroundOperation::Finish(Outcome outcome, const QString& errorText) {
  if (thread_.joinable()) thread_.join();
  // Cleared before the signal, so a slot may call Start again.
  running_ = false;
  emit finished(outcome, errorText);
}
