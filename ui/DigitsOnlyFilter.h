#pragma once

#include <QObject>
#include <QValidator>
#include <functional>

class QKeyEvent;
class QLineEdit;

// Lets only digits into a field. Typed keys pass by a rule (Accepts, or the one the window
// gives); whatever else brings text (a paste by key or from the field's menu, a middle
// click, a drop, an input method) is held to the same rule as a whole by the field's
// validator: a change that would leave anything but digits in the field is refused, so
// pasting "9x" changes nothing, just as typing "x" does.
class DigitsOnlyFilter : public QObject {
  Q_OBJECT

 public:
  using KeyRule = std::function<bool(const QKeyEvent&)>;

  // rule answers whether the field may receive a key.
  DigitsOnlyFilter(QLineEdit* field, KeyRule rule);

  // Digits and backspace, and the keys that type nothing (arrows, Home, End, Delete,
  // Enter); Tab and Backtab, which move the focus; the editing keys (select all, copy,
  // cut, paste, undo, redo), which type no character. Any other Ctrl with a letter types
  // a control character, which the field refuses.
  static bool Accepts(const QKeyEvent& key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ASCII digits only. Blanks and line ends around and between them go: a number copied
  // from a table or a terminal line comes with them.
  class Digits : public QValidator {
   public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
  };

  QLineEdit* field_;
  KeyRule rule_;
};
