#pragma once

#include <QLabel>
#include <QString>

class QFontMetrics;

// A label of two lines for a line about a set, its verdict first, then its details (the
// pieces, the files named), and the whole line in its tool tip. A line too long for one
// line shows its verdict above its details where each fits its line, else wraps over
// the two lines. Where it does not fit them, the verdict has the first line and the
// details the second, cut to fit (Fit): the verdict always shows in full.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  static constexpr int kLines = 2;

  explicit ElidedLabel(QWidget* parent = nullptr);

  void SetFullText(const QString& verdict, const QString& details = QString());
  // The verdict and the details, as one line.
  const QString& FullText() const { return full_; }

  // text as it fits into one line of width pixels of metrics' font. What goes is chosen
  // so that the file the line names stays in view: the name is the longest stretch
  // without blanks, and the line is cut after it; a name too long for the room loses its
  // middle, keeping its start and its end from the last dot (".dp12"). Lines without a
  // name are cut at the end. Cuts show as "…".
  static QString Fit(const QString& text, const QFontMetrics& metrics, int width);
  // text over at most lines lines of width pixels, broken where a line may break (between
  // words, between Chinese characters, but not after a number), or nothing when it needs
  // more.
  static QStringList Wrap(const QString& text, const QFont& font, int width, int lines);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString verdict_;
  QString details_;
  QString full_;
};
