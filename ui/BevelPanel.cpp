#include "BevelPanel.h"

#include <qdrawutil.h>
#include <QPainter>

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
  // Room for both bevels, so children never cover them.
  setContentsMargins(2, 2, 2, 2);
}

void BevelPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  qDrawShadePanel(&painter, rect(), colours, /*sunken=*/true, 1);
  qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), colours, /*sunken=*/false, 1);
}
