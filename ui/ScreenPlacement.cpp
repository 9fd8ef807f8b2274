#include "ScreenPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

ScreenPlacement::ScreenPlacement(QWidget* window, QPoint place)
    : QObject(window), window_(window), place_(place) {
  window_->move(place_);
  KeepOnScreen(QMargins());
  window_->installEventFilter(this);
}

QPoint ScreenPlacement::MovedInside(const QRect& frame, const QRect& room) {
  const auto inside = [](int start, int length, int roomStart, int roomLength) {
    return std::max(roomStart, std::min(start, roomStart + roomLength - length));
  };
  return QPoint(inside(frame.left(), frame.width(), room.left(), room.width()),
                inside(frame.top(), frame.height(), room.top(), room.height()));
}

void ScreenPlacement::KeepOnScreen(const QMargins& frame) {
  const QScreen* screen = window_->screen();
  if (screen == nullptr) return;
  // A window's position is that of its frame. The window manager may report passing
  // positions while it puts its frame around the window, so the place is the one asked
  // for, never the one reported.
  const QRect framed(place_, window_->size().grownBy(frame));
  const QRect room = screen->availableGeometry();
  if (room.contains(framed)) return;
  place_ = MovedInside(framed, room);
  window_->move(place_);
}

bool ScreenPlacement::eventFilter(QObject* watched, QEvent* event) {
  // A move or a paint is when the window system may have put its frame around.
  if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Paint))
    CheckFrame();
  return QObject::eventFilter(watched, event);
}

void ScreenPlacement::CheckFrame() {
  // On X11 the frame is known only once the window manager has put it around the
  // window; until then the window was kept on screen without it.
  if (frameKnown_ || window_->windowHandle() == nullptr) return;
  const QMargins frame = window_->windowHandle()->frameMargins();
  if (frame.isNull()) return;
  frameKnown_ = true;
  KeepOnScreen(frame);
}
