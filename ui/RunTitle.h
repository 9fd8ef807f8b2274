#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

// What a run shows of itself to a user who looks elsewhere: its percentage in the window's
// title ("53% – Tesmarin") while the window looks busy, so that the taskbar shows it, and a
// request for attention when it needs the user while the window is not the active one.
class RunTitle {
 public:
  using Alert = std::function<void(QWidget*)>;

  // alert is asked to draw attention to the window (QApplication::alert).
  RunTitle(QWidget* window, Alert alert);

  // The busy look comes (the title shows the percentage from now on) or goes (the title
  // is as it was).
  void SetBusy(bool busy);
  void Update(std::uint64_t done, std::uint64_t total);
  // The run has ended, or a box of the run is about to open.
  void NeedsUser();

 private:
  QWidget* window_;
  Alert alert_;
  QString title_;
  bool busy_ = false;
  int percent_ = -1;
};
