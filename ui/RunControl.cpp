#include "RunControl.h"

#include "WindowNotices.h"
#include "engine/api/Texts.h"

RunControl::RunControl(WindowNotices& notices, QObject* parent)
    : QObject(parent), notices_(notices) {
  busyDelay_.setSingleShot(true);
  busyDelay_.setInterval(kBusyDelayMs);
  connect(&busyDelay_, &QTimer::timeout, this, &RunControl::ShowBusy);
  // A box opening before the busy look is shown holds it back: a refusal or the
  // read-only question must not be framed by a flicker of progress.
  connect(&notices_, &WindowNotices::boxOpening, this, [this] {
    if (!busyShown_) busyDelay_.stop();
  });
  connect(&notices_, &WindowNotices::boxClosed, this, [this] {
    if (running_ && !busyShown_ && !workEnded_) busyDelay_.start();
  });
}

RunControl::~RunControl() {
  if (!thread_.joinable()) return;
  // The notices stop waiting for boxes once quiet, so the worker ends without this
  // thread having to deliver anything.
  notices_.SetQuiet(true);
  stop_.request_stop();
  thread_.join();
}

bool RunControl::Start(Work work) {
  if (running_) return false;
  if (thread_.joinable()) thread_.join();
  running_ = true;
  busyShown_ = false;
  workEnded_ = false;
  stop_ = std::stop_source();
  thread_ = std::jthread([this, work = std::move(work), stop = stop_.get_token()] {
    tesmarin::Outcome outcome;
    try {
      outcome = work(tesmarin::RunContext{notices_, stop});
    } catch (...) {
      outcome = tesmarin::Outcome::FromCurrentException();
    }
    workEnded_ = true;
    QMetaObject::invokeMethod(
        this, [this, outcome] { WorkEnded(outcome); }, Qt::QueuedConnection);
  });
  busyDelay_.start();
  return true;
}

void RunControl::Cancel() {
  if (running_) stop_.request_stop();
}

void RunControl::CancelQuietly() {
  quiet_ = true;
  notices_.SetQuiet(true);
  Cancel();
}

void RunControl::ShowBusy() {
  if (!running_ || busyShown_ || notices_.BoxOpen()) return;
  busyShown_ = true;
  emit busyChanged(true);
}

void RunControl::WorkEnded(const tesmarin::Outcome& outcome) {
  if (thread_.joinable()) thread_.join();
  running_ = false;
  busyDelay_.stop();
  if (!quiet_) {
    // The box comes while the page still shows where the run stopped.
    using Kind = tesmarin::Outcome::Kind;
    if (outcome.kind == Kind::Cancelled)
      notices_.Message(tesmarin::Tr(tesmarin::texts::kCancelled));
    else if (outcome.kind == Kind::Failed)
      notices_.ErrorBox(QString::fromStdString(outcome.errorText));
  }
  if (busyShown_) {
    busyShown_ = false;
    emit busyChanged(false);
  }
  emit finished(outcome);
}
