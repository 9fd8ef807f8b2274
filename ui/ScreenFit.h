#pragma once

class QWidget;

// Puts a dialog about to be shown inside the free area of the screen the user is
// working on, frame included, at any scale: a dialog larger than that room is made
// smaller (its layout squeezes its lists and fields; its buttons stay in view), and it
// stands centred across, a third of the way down. The frame is not known before the
// window system has put it around; room is kept for a title bar and borders in the
// style's measure.
class ScreenFit {
 public:
  static void Place(QWidget& dialog);
};
