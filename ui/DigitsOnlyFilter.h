#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;
class QLineEdit;

// Lets only digits be typed into a field: keys pass by a rule (Accepts, or the one the
// window gives), and text composed by an input method passes only when it is all ASCII
// digits. Paste from the field's own menu is no typing and is not filtered: the split
// refuses a size that is no number in words of its own.
class DigitsOnlyFilter : public QObject {
  Q_OBJECT

 public:
  using KeyRule = std::function<bool(const QKeyEvent&)>;

  // rule answers whether the field may receive a key.
  DigitsOnlyFilter(QLineEdit* field, KeyRule rule);

  // Digits and backspace, and the keys that type nothing (arrows, Home, End, Delete,
  // Enter, Shift+Insert); Tab and Backtab, which move the focus. Ctrl with a letter types
  // a control character, which the field refuses, so its copy, cut, paste and undo keys
  // do nothing.
  static bool Accepts(const QKeyEvent& key);
  static bool AllDigits(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* field_;
  KeyRule rule_;
};
