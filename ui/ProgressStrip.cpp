/*
 * Turns byte counts into a bar and a line of text, both child widgets of the page. Reset zeroes
 * them and restarts the clock; each Update then feeds the elapsed time and the bytes done to the
 * estimate that words the label. Both stay hidden until SetVisible(true).
 */
#include "ProgressStrip.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <cmath>

#include "engine/api/TransferProgress.h"

namespace {

constexpr int kSteps = 1000;  // the bar's resolution

}  // namespace

ProgressStrip::ProgressStrip(QWidget* page, const QString& name)
    : QObject(page), bar_(new QProgressBar(page)), text_(new QLabel(page)) {
  setObjectName(name);
  bar_->setObjectName(name + QStringLiteral("Bar"));
  text_->setObjectName(name + QStringLiteral("Text"));
  bar_->setRange(0, kSteps);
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
  bar_->setFormat(QStringLiteral("0%"));
  text_->clear();
  // Emptied together with the clock's restart, since its samples are timed by that clock.
  estimate_ = {};
  clock_.start();
}

void ProgressStrip::Ended() {
  text_->clear();
}

void ProgressStrip::Update(std::uint64_t done, std::uint64_t total) {
  // An empty transfer counts as complete and done past total is capped, so the bar stays within 0
  // to kSteps: 1 of 3 gives 333.
  const double fraction = total == 0 ? 1.0 : std::min(1.0, double(done) / double(total));
  bar_->setValue(int(std::lround(fraction * kSteps)));
  // The percentage the window's title shows too, not the bar's own rounding of its steps.
  bar_->setFormat(QStringLiteral("%1%").arg(tesmarin::TransferProgress::Percent(done, total)));

  estimate_.Add(clock_.elapsed(), done);
  text_->setText(QString::fromStdString(estimate_.Text(done, total)));
}
