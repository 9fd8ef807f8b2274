#include "ElidedLabel.h"

#include <QFontMetrics>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void ElidedLabel::SetFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  setText(Fit(full_, fontMetrics(), contentsRect().width()));
}

QString ElidedLabel::Fit(const QString& text, const QFontMetrics& metrics, int width) {
  const auto advance = [&metrics](const QString& part) { return metrics.horizontalAdvance(part); };
  if (advance(text) <= width) return text;
  // The name: the longest stretch without blanks.
  qsizetype start = 0, length = 0;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype end = text.indexOf(u' ', i) < 0 ? text.size() : text.indexOf(u' ', i);
    if (end - i > length) {
      start = i;
      length = end - i;
    }
    i = end + 1;
  }
  const QString before = text.left(start), name = text.mid(start, length);
  const QString after = text.mid(start + length);
  const int room = width - advance(before);
  const QString ellipsis(u'…');
  // A name cut to width keeps its start and its end from the last dot (".dp12").
  const auto cut = [&](int nameWidth) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString end = dot > 0 ? name.mid(dot) : QString();
    if (end.isEmpty() || advance(end) * 2 > nameWidth)
      return metrics.elidedText(name, Qt::ElideMiddle, nameWidth);
    return metrics.elidedText(name.left(dot), Qt::ElideRight, nameWidth - advance(end)) + end;
  };
  if (length == 0 || room <= advance(ellipsis) * 4)
    return metrics.elidedText(text, Qt::ElideRight, width);
  // The name whole, and as much of what follows as fits.
  if (advance(name) <= room)
    return before + name + metrics.elidedText(after, Qt::ElideRight, room - advance(name));
  // The name's middle goes: all that follows, where that leaves a useful part of the name.
  if (room - advance(after) >= advance(ellipsis) * 6)
    return before + cut(room - advance(after)) + after;
  return before + cut(room - advance(ellipsis)) + (after.isEmpty() ? QString() : ellipsis);
}
