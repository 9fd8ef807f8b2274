// The speed and time left that the window and the command line show under a long copy.
#include "engine/api/ProgressEstimate.h"

#include <gtest/gtest.h>

#include <string>

namespace tesmarin {
namespace {

struct RateCase {
  double bytesPerSecond;
  const char* text;
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.bytesPerSecond << " B/s";
}

class RateText : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateText, UsesDecimalUnitsAndThreeDigits) {
  EXPECT_EQ(ProgressEstimate::RateText(GetParam().bytesPerSecond), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateText,
    ::testing::Values(RateCase{0, "0 B/s"}, RateCase{-5, "0 B/s"}, RateCase{999, "999 B/s"},
                      RateCase{999.6, "1.00 KB/s"}, RateCase{1234, "1.23 KB/s"},
                      RateCase{12345, "12.3 KB/s"}, RateCase{123456, "123 KB/s"},
                      RateCase{9.994e6, "9.99 MB/s"}, RateCase{9.996e6, "10.0 MB/s"},
                      RateCase{1.5e9, "1.50 GB/s"}, RateCase{2e15, "2000 TB/s"}));

struct TimeCase {
  double seconds;
  const char* text;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
  *os << c.seconds << " s";
}

class TimeLeftText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeLeftText, RoundsUpToWholeSeconds) {
  EXPECT_EQ(ProgressEstimate::TimeLeftText(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeLeftText,
                         ::testing::Values(TimeCase{0, "剩余 0:00"}, TimeCase{0.2, "剩余 0:01"},
                                           TimeCase{42, "剩余 0:42"}, TimeCase{59.5, "剩余 1:00"},
                                           TimeCase{3599, "剩余 59:59"},
                                           TimeCase{3723, "剩余 1:02:03"},
                                           TimeCase{-3, "剩余 0:00"}));

// The speed over the last three seconds, so that it follows a drive that slows down; none
// before half a second is known, and none once the copy is done.
TEST(ProgressEstimateText, FollowsTheRecentSpeed) {
  ProgressEstimate estimate;
  constexpr std::uint64_t kTotal = 100'000'000;
  estimate.Add(0, 0);
  estimate.Add(400, 4'000'000);
  EXPECT_EQ(estimate.Text(4'000'000, kTotal), "") << "too early to tell";
  estimate.Add(1000, 10'000'000);
  EXPECT_EQ(estimate.Text(10'000'000, kTotal), "10.0 MB/s，剩余 0:09");
  // Then the drive slows to 1 MB/s for five seconds: the old samples drop out.
  for (int s = 2; s <= 6; ++s) estimate.Add(s * 1000, 10'000'000 + (s - 1) * 1'000'000);
  EXPECT_EQ(estimate.Text(15'000'000, kTotal), "1.00 MB/s，剩余 1:25");
  EXPECT_EQ(estimate.Text(kTotal, kTotal), "");
}

}  // namespace
}  // namespace tesmarin
