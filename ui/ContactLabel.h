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
  // A mail program that has not failed by then is taken to have opened the mail.
  static constexpr int kAnswerMs = 10000;

  ContactLabel(QLabel* label, std::function<void()> click);

  // Opens a mail to the address with the desktop's mail program: through xdg-open where
  // it is installed, whose exit status tells whether a program took the address (it also
  // runs where no mail program is set up, and then fails); else through Qt's desktop
  // services. failed is called, later, when no program could take it.
  void WriteMail(std::function<void()> failed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_;
  std::function<void()> click_;
  bool pressed_ = false;
};
