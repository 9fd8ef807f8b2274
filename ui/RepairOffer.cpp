/*
 * Derives the button's visibility from two stored flags, so the setters may be called in either
 * order.
 */
#include "RepairOffer.h"

#include <QPushButton>

RepairOffer::RepairOffer(QPushButton* button) : button_(button) {
  Apply();
}

void RepairOffer::SetRebuildable(bool rebuildable) {
  rebuildable_ = rebuildable;
  Apply();
}

void RepairOffer::SetBusy(bool busy) {
  busy_ = busy;
  Apply();
}

void RepairOffer::Apply() {
  button_->setVisible(rebuildable_ && !busy_);
}
