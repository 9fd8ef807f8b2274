#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>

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
  void Update(std::uint64_t done, std::uint64_t total);

  // "12.3 MB/s": bytes per second in decimal units, three digits at most.
  static QString RateText(double bytesPerSecond);
  // "剩余 0:42", "剩余 1:02:03" (time left).
  static QString TimeLeftText(double seconds);

 private:
  struct Sample {
    qint64 ms;
    std::uint64_t done;
  };

  QProgressBar* bar_;
  QLabel* text_;
  QElapsedTimer clock_;
  // The last few seconds of progress: the speed is taken over them, so that it follows
  // a drive that slows down without jumping with every report.
  std::deque<Sample> samples_;
};
