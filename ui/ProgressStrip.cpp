#include "ProgressStrip.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <cmath>

namespace {

constexpr int kSteps = 1000;           // the bar's resolution
constexpr qint64 kWindowMs = 3000;     // speed over this much of the recent past
constexpr qint64 kFirstSpeedMs = 500;  // no speed is shown before this much is known

}  // namespace

ProgressStrip::ProgressStrip(QWidget* page, const QString& name)
    : QObject(page), bar_(new QProgressBar(page)), text_(new QLabel(page)) {
  setObjectName(name);
  bar_->setObjectName(name + QStringLiteral("Bar"));
  text_->setObjectName(name + QStringLiteral("Text"));
  bar_->setRange(0, kSteps);
  bar_->setFormat(QStringLiteral("%p%"));
  bar_->setAlignment(Qt::AlignCenter);
  bar_->setTextVisible(true);
  text_->setTextFormat(Qt::PlainText);
  SetVisible(false);
  Reset();
}

void ProgressStrip::Place(const QRect& bar, const QRect& text) {
  bar_->setGeometry(bar);
  text_->setGeometry(text);
}

void ProgressStrip::SetVisible(bool visible) {
  bar_->setVisible(visible);
  text_->setVisible(visible);
}

void ProgressStrip::Reset() {
  bar_->setValue(0);
  text_->clear();
  samples_.clear();
  clock_.start();
}

void ProgressStrip::Update(std::uint64_t done, std::uint64_t total) {
  const double fraction = total == 0 ? 1.0 : std::min(1.0, double(done) / double(total));
  bar_->setValue(int(std::lround(fraction * kSteps)));

  const qint64 now = clock_.elapsed();
  samples_.push_back({now, done});
  while (samples_.size() > 2 && now - samples_[1].ms >= kWindowMs) samples_.pop_front();
  const Sample& first = samples_.front();
  if (done >= total) {
    text_->clear();
    return;
  }
  if (now - first.ms < kFirstSpeedMs || done < first.done) return;
  const double rate = double(done - first.done) * 1000.0 / double(now - first.ms);
  QString text = RateText(rate);
  if (rate > 0) text += QStringLiteral("，") + TimeLeftText(double(total - done) / rate);
  text_->setText(text);
}

QString ProgressStrip::RateText(double bytesPerSecond) {
  static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
  int unit = 0;
  double value = std::max(0.0, bytesPerSecond);
  while (value >= 999.5 && unit < 4) {
    value /= 1000.0;
    ++unit;
  }
  const int decimals = unit == 0 || value >= 99.95 ? 0 : value >= 9.995 ? 1 : 2;
  return QString::number(value, 'f', decimals) + u' ' + QLatin1String(kUnits[unit]);
}

QString ProgressStrip::TimeLeftText(double seconds) {
  const qint64 total = std::max<qint64>(0, qint64(std::ceil(seconds)));
  const qint64 h = total / 3600, m = total / 60 % 60, s = total % 60;
  const QString clock = h > 0 ? QStringLiteral("%1:%2:%3")
                                    .arg(h)
                                    .arg(m, 2, 10, QLatin1Char('0'))
                                    .arg(s, 2, 10, QLatin1Char('0'))
                              : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("剩余 ") + clock;
}
