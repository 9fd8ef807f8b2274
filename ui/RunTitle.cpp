/*
 * Puts a run's percentage before the window's title from SetBusy(true) until SetBusy(false), which
 * restores the title saved at the start.
 */
#include "RunTitle.h"

#include <QWidget>

#include "engine/api/TransferProgress.h"

RunTitle::RunTitle(QWidget* window, Alert alert) : window_(window), alert_(std::move(alert)) {}

void RunTitle::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    title_ = window_->windowTitle();
    // No percentage shown yet, so the Update below is not skipped as unchanged.
    percent_ = -1;
    Update(0, 1);
  } else {
    window_->setWindowTitle(title_);
  }
}

void RunTitle::Update(std::uint64_t done, std::uint64_t total) {
  if (!busy_) return;
  const int percent = tesmarin::TransferProgress::Percent(done, total);
  if (percent == percent_) return;
  percent_ = percent;
  // The title goes in last, so a %1 within it stays as it is.
  window_->setWindowTitle(QStringLiteral("%1% – %2").arg(percent).arg(title_));
}

void RunTitle::NeedsUser() {
  // A window that is going away needs nobody.
  if (window_->isVisible() && !window_->isActiveWindow()) alert_(window_);
}
