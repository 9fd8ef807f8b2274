/*
 * Converts design pixels to screen pixels. The constructor derives one factor from the font's real
 * height, 13 giving 1.0 and 26 giving 2.0; Scaled applies it to positions and sizes alike, and
 * Place and PlaceLabel set the result on a widget. The factor is fixed from then on, so a later
 * font change needs a new object.
 */
#include "DesignGeometry.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>

QFont DesignGeometry::SansSerif(int designPixels, bool bold) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  // Rounds to the nearest pixel: 11 at 144 dpi is 16.5, and adding 0.5 gives 17. The minimum of 1
  // is there because setPixelSize needs a positive size.
  font.setPixelSize(std::max(1, int(designPixels * dpi / 96.0 + 0.5)));
  font.setBold(bold);
  return font;
}

DesignGeometry::DesignGeometry(const QFont& font)
    : scale_(double(QFontMetrics(font).height()) / kTextHeight) {}

QRect DesignGeometry::Scaled(int left, int top, int width, int height) const {
  const auto s = [this](int v) { return int(v * scale_ + 0.5); };
  return QRect(s(left), s(top), s(width), s(height));
}

void DesignGeometry::Place(QWidget* widget, int left, int top, int width, int height) const {
  widget->setGeometry(Scaled(left, top, width, height));
}

void DesignGeometry::PlaceLabel(QLabel* label, int left, int top, int width, int height) const {
  QRect rect = Scaled(left, top, width, height);
  if (label->wordWrap()) {
    // A wrapping label still needs room for its longest word.
    const QFontMetrics metrics(label->font());
    for (const QString& word : label->text().split(u' ', Qt::SkipEmptyParts))
      rect.setWidth(std::max(rect.width(), metrics.horizontalAdvance(word) + 1));
    // Needs the final width: a widened label may wrap into fewer lines.
    rect.setHeight(std::max(rect.height(), label->heightForWidth(rect.width())));
  } else {
    const QSize needed = label->sizeHint();
    rect.setWidth(std::max(rect.width(), needed.width()));
    rect.setHeight(std::max(rect.height(), needed.height()));
  }
  label->setGeometry(rect);
}
