/*
 * Switches a window between its idle and its busy look. Show keeps the page and the focus and
 * calls Apply(true); Progress then feeds the strip and the title until Ended; Hide calls
 * Apply(false) and gives the focus back. Calls out of turn do nothing, as shown_ and ended_ guard
 * them.
 */
#include "BusyLook.h"

#include <QApplication>

#include "ProgressStrip.h"
#include "RunTitle.h"

BusyLook::BusyLook(QWidget* window, QWidget* tabs, QList<QWidget*> locked, QList<QWidget*> hidden,
                   RunTitle& title)
    : window_(window),
      tabs_(tabs),
      locked_(std::move(locked)),
      hidden_(std::move(hidden)),
      title_(title) {}

void BusyLook::Show(const Page& page) {
  if (shown_) return;
  page_ = page;
  shown_ = true;
  ended_ = false;
  focusBefore_ = QApplication::focusWidget();
  if (focusBefore_ != nullptr && !window_->isAncestorOf(focusBefore_)) focusBefore_ = nullptr;
  Apply(true);
}

void BusyLook::Hide() {
  if (!shown_) return;
  shown_ = false;
  Apply(false);
  // Tested after Apply has shown and unlocked the controls; the QPointer is null if the widget was
  // deleted meanwhile.
  if (focusBefore_ != nullptr && focusBefore_->isVisible() && focusBefore_->isEnabled())
    focusBefore_->setFocus(Qt::OtherFocusReason);
  focusBefore_ = nullptr;
}

void BusyLook::Ended() {
  if (!shown_ || ended_) return;
  ended_ = true;
  page_.strip->Ended();
  title_.SetBusy(false);
}

void BusyLook::Progress(std::uint64_t done, std::uint64_t total) {
  if (!shown_ || ended_) return;
  page_.strip->Update(done, total);
  title_.Update(done, total);
}

void BusyLook::Apply(bool busy) {
  QWidget* focus = QApplication::focusWidget();
  const bool focusInPage = focus != nullptr && page_.page->isAncestorOf(focus);
  if (busy && locked_.contains(focus))
    (focusInPage ? page_.cancel : tabs_)->setFocus(Qt::OtherFocusReason);
  for (QWidget* control : locked_) control->setEnabled(!busy);
  page_.cancel->setVisible(busy);
  page_.start->setVisible(!busy);
  page_.strip->SetVisible(busy);
  for (QWidget* widget : hidden_) widget->setVisible(!busy);
  title_.SetBusy(busy);
  // Asked again, since a hidden widget cannot hold the focus and the cancel button has only now
  // been shown.
  if (busy && focusInPage) page_.cancel->setFocus(Qt::OtherFocusReason);
}
