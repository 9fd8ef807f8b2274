/*
 * Keeps a sliding window of progress reports and derives the speed from its two ends. Add fills
 * and trims the window, Rate reads it, and Text puts the speed and the time left into one line.
 * Reports must come in order of time, since the front counts as the oldest.
 */
#include "engine/api/ProgressEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/api/Tr.h"

namespace tesmarin {

namespace {

constexpr std::int64_t kWindowMs = 3000;     // speed over this much of the recent past
constexpr std::int64_t kFirstSpeedMs = 500;  // no speed is shown before this much is known

}  // namespace

void ProgressEstimate::Add(std::int64_t ms, std::uint64_t done) {
  // The front goes only once the sample after it is 3000 ms old, so the window keeps its full
  // span: with reports at 0, 1000, 3500 and 4000 ms, the last one drops 0 and keeps 1000.
  samples_.push_back({ms, done});
  while (samples_.size() > 2 && ms - samples_[1].ms >= kWindowMs) samples_.pop_front();
}

std::optional<double> ProgressEstimate::Rate() const {
  if (samples_.empty()) return std::nullopt;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  // The counts are unsigned: a done that fell back would wrap into a huge speed.
  if (last.ms - first.ms < kFirstSpeedMs || last.done < first.done) return std::nullopt;
  return double(last.done - first.done) * 1000.0 / double(last.ms - first.ms);
}

std::string ProgressEstimate::Text(std::uint64_t done, std::uint64_t total) const {
  const auto rate = Rate();
  if (done >= total || !rate) return {};
  // A stalled copy has no time left to divide out, so its speed stands alone.
  if (*rate <= 0) return RateText(*rate);
  // TRANSLATORS: the speed, then the time left: "12.3 MB/s，剩余 0:42".
  return Fill(Tr("%s，%s"), {RateText(*rate), TimeLeftText(double(total - done) / *rate)});
}

std::string ProgressEstimate::RateText(double bytesPerSecond) {
  static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
  int unit = 0;
  double value = std::max(0.0, bytesPerSecond);
  // The limits sit where rounding would add a digit: 999.5 B/s would print as 1000, so it becomes
  // 1.00 KB/s.
  while (value >= 999.5 && unit < 4) {
    value /= 1000.0;
    ++unit;
  }
  const int decimals = unit == 0 || value >= 99.95 ? 0 : value >= 9.995 ? 1 : 2;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, value, kUnits[unit]);
  return text;
}

std::string ProgressEstimate::TimeLeftText(double seconds) {
  // Rounded up, so 0.2 seconds left shows 0:01 and not 0:00.
  const auto total = std::max<long long>(0, static_cast<long long>(std::ceil(seconds)));
  const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  char clock[48];
  if (h > 0)
    std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", h, m, s);
  else
    std::snprintf(clock, sizeof clock, "%lld:%02lld", m, s);
  // TRANSLATORS: the time left of a run, as a clock: "剩余 1:02:03".
  return Fill(Tr("剩余 %s"), {clock});
}

}  // namespace tesmarin
