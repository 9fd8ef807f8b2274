#include "ElidedLabel.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <algorithm>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void ElidedLabel::SetFullText(const QString& verdict, const QString& details) {
  verdict_ = verdict;
  details_ = details;
  full_ = verdict + details;
  setToolTip(full_);
  Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  const int width = contentsRect().width();
  const QFontMetrics metrics = fontMetrics();
  const auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= width; };
  // One line; else the verdict above its details; else the line wrapped; else the verdict
  // and as much of the details as their line holds.
  QStringList lines{full_};
  if (!fits(full_)) {
    if (!details_.isEmpty() && fits(verdict_.trimmed()) && fits(details_))
      lines = QStringList{verdict_.trimmed(), details_};
    else
      lines = Wrap(full_, font(), width, kLines);
  }
  if (lines.isEmpty()) {
    lines = QStringList{Fit(verdict_.trimmed(), metrics, width)};
    if (!details_.isEmpty()) lines << Fit(details_, metrics, width);
  }
  setText(lines.join(u'\n'));
}

QStringList ElidedLabel::Wrap(const QString& text, const QFont& font, int width, int lines) {
  // A number keeps the word after it on its line: "2.50 KB", "3 pieces".
  QString laid = text;
  qsizetype word = 0;  // where the word before i starts
  for (qsizetype i = 0; i < laid.size(); ++i) {
    if (laid[i] != u' ') continue;
    const QString before = laid.mid(word, i - word);
    const bool number = !before.isEmpty() && before[0].isDigit() &&
                        std::all_of(before.begin(), before.end(),
                                    [](QChar c) { return c.isDigit() || c == u'.' || c == u','; });
    if (number && i + 1 < laid.size()) laid[i] = QChar(0xa0);
    word = i + 1;
  }
  QTextLayout layout(laid, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList wrapped;
  bool fits = true;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // A word longer than the line runs past it.
    fits = fits && line.naturalTextWidth() <= width;
    wrapped << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  if (!fits || wrapped.size() > lines) return {};
  return wrapped;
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
