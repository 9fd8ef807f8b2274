#pragma once

#include <QFont>
#include <QRect>

class QLabel;
class QWidget;

// The window's design: every control's place in pixels for text 13 pixels high (the
// system's sans-serif at 11 pixels on a 96 dpi screen), scaled to the real text height,
// so that the window grows with the screen's resolution and its font and keeps its
// proportions.
class DesignGeometry {
 public:
  static constexpr int kTextHeight = 13;

  // The system's sans-serif at the design's pixel height, scaled with the screen's
  // resolution.
  static QFont SansSerif(int designPixels, bool bold = false);

  // For a window whose text is in font.
  explicit DesignGeometry(const QFont& font);

  QRect Scaled(int left, int top, int width, int height) const;
  void Place(QWidget* widget, int left, int top, int width, int height) const;
  // Labels also grow to their text when the font is wider than the designed one.
  void PlaceLabel(QLabel* label, int left, int top, int width, int height) const;

 private:
  double scale_;
};
