#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>

#include "engine/api/ProgressEstimate.h"

class QLabel;
class QProgressBar;
class QRect;
class QWidget;

// What a page shows while its copy runs: a bar with the percentage, and beside it the
// speed and the time left. The two parts are placed separately, so that they fit the
// free room of either page.
class ProgressStrip : public QObject {
  Q_OBJECT

 public:
  explicit ProgressStrip(QWidget* page, const QString& name);

  QProgressBar* Bar() const { return bar_; }
  QLabel* Text() const { return text_; }

  void Place(const QRect& bar, const QRect& text);
  void SetVisible(bool visible);
  // Back to zero, with no speed known yet.
  void Reset();
  // The run is over: the bar stays where it stopped, the speed and time left go.
  void Ended();
  void Update(std::uint64_t done, std::uint64_t total);

 private:
  QProgressBar* bar_;
  QLabel* text_;
  QElapsedTimer clock_;
  tesmarin::ProgressEstimate estimate_;
};
