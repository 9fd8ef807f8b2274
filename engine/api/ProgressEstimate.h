#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace tesmarin {

// The speed and the time left of a running copy, as the window and the command line show
// them. The speed is taken over the last few seconds of reports, so that it follows a
// drive that slows down without jumping with every report.
class ProgressEstimate {
 public:
  // A report: ms since the copy started, and the bytes done by then.
  void Add(std::int64_t ms, std::uint64_t done);
  // Bytes per second, once at least half a second of progress is known.
  std::optional<double> Rate() const;
  // "12.3 MB/s，剩余 0:42" while bytes are left and the speed is known, else "".
  std::string Text(std::uint64_t done, std::uint64_t total) const;

  // "12.3 MB/s": bytes per second in decimal units, three digits at most.
  static std::string RateText(double bytesPerSecond);
  // "剩余 0:42", "剩余 1:02:03" (time left).
  static std::string TimeLeftText(double seconds);

 private:
  struct Sample {
    std::int64_t ms;
    std::uint64_t done;
  };
  std::deque<Sample> samples_;
};

}  // namespace tesmarin
