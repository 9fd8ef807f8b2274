#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>

class ProgressStrip;
class RunTitle;

// How the window looks while a run copies: on the run's page its cancel button stands
// where its start button was and its progress shows under the fields, every control
// that could start or change something is locked, and the title shows the percentage. A
// focus in a locked control moves away first (a field that loses the focus to its own
// disabling keeps a frozen text cursor on some platforms): to the cancel button when it
// was on the run's page, else to the page tabs. It comes back when the run is over.
class BusyLook {
 public:
  struct Page {
    QWidget* page = nullptr;
    QWidget* start = nullptr;
    QWidget* cancel = nullptr;
    ProgressStrip* strip = nullptr;
  };

  // locked: the controls locked while busy; hidden: what gives way to the progress.
  BusyLook(QWidget* window, QWidget* tabs, QList<QWidget*> locked, QList<QWidget*> hidden,
           RunTitle& title);

  void Show(const Page& page);
  void Hide();
  bool Shown() const { return shown_; }
  // The copy's progress, on the page and in the title, while shown.
  void Progress(std::uint64_t done, std::uint64_t total);
  // The run has come to its end, and the box that says how is about to open: the title's
  // percentage, the speed and the time left go, which would be stale behind the box; the
  // bar stays where the run stopped until the box is closed.
  void Ended();

 private:
  void Apply(bool busy);

  QWidget* window_;
  QWidget* tabs_;
  QList<QWidget*> locked_;
  QList<QWidget*> hidden_;
  RunTitle& title_;
  Page page_;
  bool shown_ = false;
  bool ended_ = false;
  QPointer<QWidget> focusBefore_;
};
