#pragma once

class QPushButton;

// The join page's offer to repair a set in place: its button shows while the look at
// Edit3's set has found it damaged and rebuildable from its recovery pieces, and no run
// is going. Anything else (a whole set, one beyond repair, no set) keeps the page as it
// has always looked.
class RepairOffer {
 public:
  explicit RepairOffer(QPushButton* button);

  // What the latest look found.
  void SetRebuildable(bool rebuildable);
  // Whether a run is going: the progress takes the button's place.
  void SetBusy(bool busy);

 private:
  void Apply();

  QPushButton* button_;
  bool rebuildable_ = false;
  bool busy_ = false;
};
