/*
 * Hides a field's selection by painting it in the field's own background and text colours, and
 * brings the normal colours back on focus-in. One object can filter the events of several fields,
 * since it keeps no state for them.
 */
#include "FocusSelection.h"

#include <QEvent>
#include <QLineEdit>
#include <QPalette>

FocusSelection::FocusSelection(QObject* parent) : QObject(parent) {}

void FocusSelection::Watch(QLineEdit* field) {
  field->installEventFilter(this);
  // No focus event may be due, so the present state is applied at once.
  Show(field, field->hasFocus());
}

bool FocusSelection::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
    if (auto* field = qobject_cast<QLineEdit*>(watched))
      Show(field, event->type() == QEvent::FocusIn);
  return QObject::eventFilter(watched, event);
}

void FocusSelection::Show(QLineEdit* field, bool shown) {
  if (shown) {
    // A default palette drops the colours set on the field, which then inherits them again.
    field->setPalette(QPalette());
    return;
  }
  // The selection in the colours of the text around it.
  QPalette hidden = field->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    hidden.setColor(group, QPalette::Highlight, hidden.color(group, QPalette::Base));
    hidden.setColor(group, QPalette::HighlightedText, hidden.color(group, QPalette::Text));
  }
  field->setPalette(hidden);
}
