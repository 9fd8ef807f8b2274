// The read-ahead of streams read side by side: what it asks the kernel for decides
// whether a rotating disk serves a split with recovery pieces at its rate or seeks every
// 128 KB. For each pattern of reads: every read is advised before it happens, and kept
// half a window ahead of; no byte is advised twice or past its stream's end; every
// advice but a stream's last is a whole window, one long run for the disk; and small
// pieces, each read whole, cost no advice at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "NamedRow.h"
#include "engine/sys/ReadAhead.h"

namespace tesmarin {
namespace {

constexpr std::uint64_t kAheadMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kAheadWindow = ReadAhead::kWindow;

struct AheadRead {
  std::int64_t stream;
  std::uint64_t offset;
  std::uint64_t length;
};

struct AheadCase {
  std::string name;
  std::map<std::int64_t, std::uint64_t> ends;  // each stream's end
  std::vector<AheadRead> reads;
  bool advises = true;  // false: nothing is worth advising
};

// Each stream read from `from` to its end in `part`-byte reads, the streams in turn.
std::vector<AheadRead> SideBySide(const std::map<std::int64_t, std::uint64_t>& ends,
                                  std::uint64_t part, std::uint64_t from = 0) {
  std::vector<AheadRead> reads;
  for (std::uint64_t at = from;; at += part) {
    bool any = false;
    for (const auto& [stream, end] : ends) {
      if (at >= end) continue;
      reads.push_back({stream, at, std::min(part, end - at)});
      any = true;
    }
    if (!any) return reads;
  }
}

// Two threads coding stripes of `stripe` bytes in turn, as the encoder's do: stripe s on
// thread s % 2, each stripe's reads interleaved with the other thread's.
std::vector<AheadRead> TwoThreads(std::int64_t stream, std::uint64_t end, std::uint64_t stripe,
                                  std::uint64_t part) {
  std::vector<AheadRead> reads;
  for (std::uint64_t s = 0; s * stripe < end; s += 2)
    for (std::uint64_t at = 0; at < stripe; at += part)
      for (std::uint64_t t = s; t < s + 2 && t * stripe + at < end; ++t)
        reads.push_back({stream, t * stripe + at, std::min(part, end - t * stripe - at)});
  return reads;
}

std::vector<AheadCase> AheadCases() {
  std::vector<AheadCase> cases;
  cases.push_back({"one stream in small reads", {{0, 20 * kAheadMiB}}, {}});
  cases.back().reads = SideBySide(cases.back().ends, 112 << 10);
  cases.push_back({"a stream shorter than a window", {{3, 3 * kAheadMiB + 5}}, {}});
  cases.back().reads = SideBySide(cases.back().ends, 256 << 10);
  cases.push_back({"sixteen pieces of a group side by side", {}, {}});
  for (std::int64_t k = 0; k < 16; ++k) cases.back().ends[k] = 40 * kAheadMiB - (k == 15 ? 7 : 0);
  cases.back().reads = SideBySide(cases.back().ends, 256 << 10);
  cases.push_back({"two threads' stripes",
                   {{1, 30 * kAheadMiB}},
                   TwoThreads(1, 30 * kAheadMiB, kAheadMiB, 112 << 10)});
  cases.push_back({"small pieces read whole", {}, {}, false});
  for (std::int64_t k = 0; k < 100; ++k) cases.back().ends[k] = 1024;
  cases.back().reads = SideBySide(cases.back().ends, 1024);
  cases.push_back({"first read in the middle", {{-2, 50 * kAheadMiB}}, {}});
  cases.back().reads = SideBySide(cases.back().ends, kAheadMiB, 17 * kAheadMiB + 4096);
  return cases;
}

TESMARIN_ROW_PRINTS_ITS_NAME(AheadCase);

class ReadAheadTest : public ::testing::TestWithParam<AheadCase> {};

TEST_P(ReadAheadTest, AdvisesEachStreamAheadInWholeWindows) {
  const AheadCase& c = GetParam();
  // Each stream is read through fd 1000 + its number.
  std::map<std::int64_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> advised;
  ReadAhead ahead([&](int fd, std::uint64_t from, std::uint64_t to) {
    ASSERT_LT(from, to);
    advised[fd - 1000].emplace_back(from, to);
  });
  std::map<std::int64_t, std::uint64_t> first;
  const auto covered = [&](std::int64_t stream, std::uint64_t from, std::uint64_t to) {
    for (const auto& [a, b] : advised[stream]) {
      if (a <= from && from < b) from = b;
    }
    return from >= to;
  };
  for (const AheadRead& read : c.reads) {
    const std::uint64_t end = c.ends.at(read.stream);
    first.try_emplace(read.stream, read.offset);
    ahead.Before(1000 + static_cast<int>(read.stream), read.stream, read.offset, read.length, end);
    // A read of the rest of a stream needs no advice: it asks for all there is to read.
    if (read.offset + read.length >= end) continue;
    EXPECT_TRUE(covered(read.stream, read.offset, read.offset + read.length))
        << "stream " << read.stream << " read at " << read.offset << " unadvised";
    EXPECT_TRUE(covered(read.stream, read.offset,
                        std::min(end, read.offset + read.length + kAheadWindow / 2)))
        << "stream " << read.stream << " not kept ahead at " << read.offset;
  }
  EXPECT_EQ(!advised.empty(), c.advises);
  for (const auto& [stream, runs] : advised) {
    const std::uint64_t end = c.ends.at(stream);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_GE(runs[i].first, first[stream]) << "stream " << stream << " advised behind its start";
      EXPECT_LE(runs[i].second, end) << "stream " << stream << " advised past its end";
      if (i > 0) {
        EXPECT_GE(runs[i].first, runs[i - 1].second) << "stream " << stream << " twice";
      }
      if (runs[i].second < end) {
        EXPECT_GE(runs[i].second - runs[i].first, kAheadWindow)
            << "stream " << stream << " short run";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, ReadAheadTest, ::testing::ValuesIn(AheadCases()),
                         [](const ::testing::TestParamInfo<AheadCase>& info) {
                           std::string name = info.param.name;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char ch) {
                                 return !std::isalnum(static_cast<unsigned char>(ch));
                               },
                               '_');
                           return name;
                         });

}  // namespace
}  // namespace tesmarin
