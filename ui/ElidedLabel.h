#pragma once

#include <QLabel>
#include <QString>

class QFontMetrics;

// A one-line label for a line about a set, that shows as much of it as its room holds
// and the whole line in its tool tip. What goes is chosen so that the file the line
// names stays in view: the name is the longest stretch without blanks, and the line is
// cut after it; a name too long for the room loses its middle, keeping its start and its
// end from the last dot (".dp12"). Lines without a name are cut at the end. Cuts show as "…".
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }

  // text as it fits into width pixels of metrics' font.
  static QString Fit(const QString& text, const QFontMetrics& metrics, int width);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString full_;
};
