#include "DigitsOnlyFilter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

DigitsOnlyFilter::DigitsOnlyFilter(QLineEdit* field, KeyRule rule)
    : QObject(field), field_(field), rule_(std::move(rule)) {
  field->installEventFilter(this);
}

bool DigitsOnlyFilter::AllDigits(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool DigitsOnlyFilter::Accepts(const QKeyEvent& key) {
  const int code = key.key();
  const bool control = key.modifiers().testFlag(Qt::ControlModifier);
  // Tab, Shift+Tab and Ctrl+Tab move the focus or the page, before any typing.
  if (code == Qt::Key_Tab || code == Qt::Key_Backtab) return true;
  if (control && code >= Qt::Key_A && code <= Qt::Key_Z) return false;
  if (code == Qt::Key_Backspace) return !control;
  // Only typed characters are filtered. Keys that type nothing bring no text (arrows,
  // Home, End, Shift+Insert) or a control character: on X11 Delete brings "\x7f" and
  // Enter "\r".
  const QString typed = key.text();
  if (std::none_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); })) return true;
  return typed.size() == 1 && AllDigits(typed);
}

bool DigitsOnlyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress)
    return !rule_(*static_cast<QKeyEvent*>(event));
  if (watched == field_ && event->type() == QEvent::InputMethod) {
    auto* composed = static_cast<QInputMethodEvent*>(event);
    if (!AllDigits(composed->commitString())) composed->setCommitString(QString());
  }
  return QObject::eventFilter(watched, event);
}
