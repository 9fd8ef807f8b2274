#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

// Keeps a window at its designed place where it fits on its screen, and otherwise moves
// it just enough to lie wholly inside the screen's available area, frame included once
// the window system has told what the frame is.
class ScreenPlacement : public QObject {
  Q_OBJECT

 public:
  // Places window at place (device-independent pixels, not scaled) and watches it.
  ScreenPlacement(QWidget* window, QPoint place);

  // Where a window frame goes to lie inside room, moved as little as possible; a frame
  // larger than room keeps its top left corner inside.
  static QPoint MovedInside(const QRect& frame, const QRect& room);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Moves the window, with a frame of these margins, just enough to fit on its screen.
  void KeepOnScreen(const QMargins& frame);
  // The first time the window system knows the frame, fits the window with it.
  void CheckFrame();

  QWidget* window_;
  QPoint place_;  // where the window was put, frame included
  bool frameKnown_ = false;
};
