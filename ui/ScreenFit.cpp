/*
 * Fits a dialog into the available area of the active window's screen, or of the primary screen
 * when no window is active, and places it there. The frame is reckoned from the style's metrics.
 */
#include "ScreenFit.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

void ScreenFit::Place(QWidget& dialog) {
  const QWidget* active = QApplication::activeWindow();
  QScreen* screen = active != nullptr ? active->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect room = screen->availableGeometry();
  const int border = dialog.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) * 2;
  const int title = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QMargins frame(border, title + border, border, border);
  const QSize most = room.size().shrunkBy(frame);

  // Polishing and activating the layout come first, as the size hints read below depend on both.
  dialog.ensurePolished();
  if (dialog.layout() != nullptr) dialog.layout()->activate();
  // The bound comes last, so the screen wins over the hint.
  QSize size = dialog.size().expandedTo(dialog.sizeHint()).boundedTo(most);
  // A layout may want more than the room; it gets the room, and squeezes.
  dialog.setMinimumSize(dialog.minimumSize().boundedTo(most));
  // An explicit minimum takes precedence over the minimum size hint.
  if (dialog.minimumSizeHint().width() > most.width() ||
      dialog.minimumSizeHint().height() > most.height())
    dialog.setMinimumSize(dialog.minimumSizeHint().boundedTo(most));
  dialog.resize(size);
  const QSize framed = dialog.size().grownBy(frame);
  // A third of the spare height goes above: 300 spare adds 100.
  dialog.move(room.left() + frame.left() + std::max(0, room.width() - framed.width()) / 2,
              room.top() + frame.top() + std::max(0, room.height() - framed.height()) / 3);
}
