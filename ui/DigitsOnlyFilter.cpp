#include "DigitsOnlyFilter.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <algorithm>

DigitsOnlyFilter::DigitsOnlyFilter(QLineEdit* field, KeyRule rule)
    : QObject(field), field_(field), rule_(std::move(rule)) {
  field->setValidator(new Digits(field));
  field->installEventFilter(this);
}

QValidator::State DigitsOnlyFilter::Digits::validate(QString& input, int& position) const {
  for (qsizetype i = input.size() - 1; i >= 0; --i) {
    if (!input[i].isSpace()) continue;
    input.remove(i, 1);
    if (i < position) --position;
  }
  const bool digits =
      std::all_of(input.begin(), input.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  return digits ? Acceptable : Invalid;
}

bool DigitsOnlyFilter::Accepts(const QKeyEvent& key) {
  const int code = key.key();
  const bool control = key.modifiers().testFlag(Qt::ControlModifier);
  // Tab, Shift+Tab and Ctrl+Tab move the focus or the page, before any typing.
  if (code == Qt::Key_Tab || code == Qt::Key_Backtab) return true;
  // The field's own editing keys; what a paste brings is the validator's to judge.
  for (const QKeySequence::StandardKey editing :
       {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
        QKeySequence::Undo, QKeySequence::Redo})
    if (key.matches(editing)) return true;
  if (control && code >= Qt::Key_A && code <= Qt::Key_Z) return false;
  if (code == Qt::Key_Backspace) return !control;
  // Only typed characters are filtered. Keys that type nothing bring no text (arrows,
  // Home, End) or a control character: on X11 Delete brings "\x7f" and Enter "\r".
  const QString typed = key.text();
  if (std::none_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); })) return true;
  return typed.size() == 1 && typed[0] >= u'0' && typed[0] <= u'9';
}

bool DigitsOnlyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress)
    return !rule_(*static_cast<QKeyEvent*>(event));
  return QObject::eventFilter(watched, event);
}
