#pragma once

#include <QObject>
#include <functional>

class QLabel;

// What the About page's contact address does beyond showing itself: it looks like a
// link (blue, a pointing hand), a left click on it (pressed and released on it) calls
// the window's click handler, and its menu copies the address. Tab reaches it, it is
// underlined while it has the focus, and Enter or Space then does what a click does.
class ContactLabel : public QObject {
  Q_OBJECT

 public:
  ContactLabel(QLabel* label, std::function<void()> click);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_;
  std::function<void()> click_;
  bool pressed_ = false;
};
