// Progress reports and cancelling: what the window's bar and its cancel button rest on.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "EngineRunner.h"
#include "NamedRow.h"
#include "RecordingNotices.h"
#include "TestDir.h"
#include "Units.h"
#include "engine/api/Texts.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::EngineRunner;
using testing::RecordingNotices;
using testing::TestDir;

constexpr std::uint64_t kProgressSourceBytes =
    40000;  // pieces of 8 KiB: 0..3 full, 4 holds the rest

class ProgressCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyOptions& o = engine.options;
    o.blockSize = 4096;
    o.firstChunk = o.minChunk = o.maxChunk = 4096;
    o.progressInterval = milliseconds(0);
    o.threads = 1;  // every chunk reported as it is copied, in order
  }

  void ExpectMonotonicUpTo(std::uint64_t total, std::int64_t lastPiece) {
    ASSERT_FALSE(notices.progressEvents.empty());
    TransferProgress previous;
    for (const TransferProgress& p : notices.progressEvents) {
      EXPECT_EQ(p.total, total);
      EXPECT_GE(p.done, previous.done);
      EXPECT_GE(p.pieceNo, previous.pieceNo);
      EXPECT_LE(p.done, total);
      previous = p;
    }
    EXPECT_EQ(previous.done, total);
    EXPECT_EQ(previous.pieceNo, lastPiece);
  }

  TestDir dir;
  EngineRunner engine;
  RecordingNotices& notices = engine.notices;
};

TEST_F(ProgressCancel, ProgressRisesToTheTotalOnEitherPath) {
  const std::string source = dir.MakeFile("film.avi", kProgressSourceBytes);
  for (auto path : {CopyOptions::Path::Auto, CopyOptions::Path::ReadWrite}) {
    for (const int workers : {1, 3}) {
      engine.options.path = path;
      engine.options.threads = workers;
      notices.progressEvents.clear();
      engine.Split(source, "8");
      ExpectMonotonicUpTo(kProgressSourceBytes, 4);
      // It comes before the success message: the bar is full when the user reads it.
      EXPECT_EQ(notices.messages.back(), texts::kSplitDone);

      notices.progressEvents.clear();
      engine.Join(source + ".dp0", dir / "out.avi");
      ExpectMonotonicUpTo(kProgressSourceBytes, 4);
    }
  }
}

TEST_F(ProgressCancel, ProgressComesAtMostEveryInterval) {
  const std::string source = dir.MakeFile("film.avi", 100 * 4096);
  engine.options.progressInterval = milliseconds(50);
  // ~0.3 s in all, whichever way the bytes move: in the kernel, or through the buffer
  // where the system has no copy of its own (Windows).
  FaultSeam::Delay(SysCall::Copy, std::chrono::microseconds(3000));
  FaultSeam::Delay(SysCall::Read, std::chrono::microseconds(3000));
  std::vector<steady_clock::time_point> times;
  notices.onProgress = [&](const TransferProgress&) { times.push_back(steady_clock::now()); };

  engine.Split(source, "100");
  ASSERT_GE(times.size(), 2u);
  // Every report but the final one waits out the interval since the one before.
  for (std::size_t i = 1; i + 1 < times.size(); ++i)
    EXPECT_GE(times[i] - times[i - 1], milliseconds(50)) << "report " << i;
}

// A cancel at any point of the copy undoes the whole operation: the old pieces and the
// old output are as they were, and nothing new or hidden is left.
struct CancelCase {
  const char* name;
  bool join;
  int atEvent;  // cancel when this progress report arrives (1-based); -1: the final one
};

TESMARIN_ROW_PRINTS_ITS_NAME(CancelCase);

class CancelAt : public ProgressCancel, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelAt, LeavesEverythingAsItWas) {
  const CancelCase& c = GetParam();
  const std::string source = dir.MakeFile("film.avi", kProgressSourceBytes);
  if (c.join) {
    engine.Split(source, "8");
    dir.MakeFile("out.avi", 777, 5);
  } else {
    for (int k = 0; k < 7; ++k) dir.MakeFile("film.avi.dp" + std::to_string(k), 300, k);
  }
  const auto before = dir.Snapshot();

  int events = 0;
  notices.onProgress = [&](const TransferProgress& p) {
    ++events;
    if (events == c.atEvent || (c.atEvent < 0 && p.done == p.total)) engine.RequestCancel();
  };
  const Outcome outcome =
      c.join ? engine.Join(source + ".dp0", dir / "out.avi") : engine.Split(source, "8");
  EXPECT_EQ(outcome.kind, Outcome::Kind::Cancelled);

  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_TRUE(engine.AllClosed());
  EXPECT_EQ(notices.messages.size(), c.join ? 1u : 0u) << "no success message after a cancel";
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelAt,
                         ::testing::Values(CancelCase{"SplitAtFirstReport", false, 1},
                                           CancelCase{"SplitInTheMiddle", false, 5},
                                           CancelCase{"SplitWhenFull", false, -1},
                                           CancelCase{"JoinAtFirstReport", true, 1},
                                           CancelCase{"JoinInTheMiddle", true, 5},
                                           CancelCase{"JoinWhenFull", true, -1}),
                         testing::RowName());

// A cancel that comes before the run has reached the copy, even before it has started,
// is honoured: nothing is asked, nothing is written. It belongs to that run alone.
TEST_F(ProgressCancel, AnEarlyCancelStopsTheRunBeforeItStarts) {
  const std::string source = dir.MakeFile("film.avi", kProgressSourceBytes);
  ASSERT_EQ(chmod(source.c_str(), 0444), 0);  // a split would ask first
  engine.Split(source, "8");
  dir.MakeFile("out.avi", 10);
  const auto before = dir.Snapshot();
  notices.messages.clear();
  notices.questions.clear();

  for (const bool join : {false, true}) {
    engine.RequestCancel();
    const Outcome outcome =
        join ? engine.Join(source + ".dp0", dir / "out.avi") : engine.Split(source, "8");
    EXPECT_EQ(outcome.kind, Outcome::Kind::Cancelled) << (join ? "join" : "split");
    EXPECT_TRUE(notices.questions.empty());
    EXPECT_TRUE(notices.messages.empty());
    EXPECT_EQ(dir.Snapshot(), before);
  }
  // The next run starts uncancelled.
  EXPECT_EQ(engine.Join(source + ".dp0", dir / "out.avi").kind, Outcome::Kind::Done);
}

// A run on a set with recovery pieces reads much besides what it copies: its check of the
// pieces, the cells it rebuilds from, the recovery pieces' own bytes, the data again to
// code new recovery pieces. One bar counts all of it, so it is neither empty nor full
// while the run is still reading.
struct RecoveryStageRun {
  const char* name;
  bool checksum;
  const char* lost;  // removed after the split, or ""; with a leading "~", a byte of it flipped
  std::function<Outcome(EngineRunner&, const TestDir&)> run;
};

TESMARIN_ROW_PRINTS_ITS_NAME(RecoveryStageRun);

class ProgressAcrossRecoveryStages : public ::testing::TestWithParam<RecoveryStageRun> {
 protected:
  void MakeSet() {
    const RecoveryStageRun& c = GetParam();
    SplitRequest request{dir.MakeFile("film.avi", 640 * kKiB + 5), "64"};
    request.checksum = c.checksum;
    request.recovery = 2;
    ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
    if (*c.lost == '~') {
      TestDir::FlipByte(dir / (c.lost + 1), 1000);
    } else if (*c.lost != '\0') {
      ASSERT_EQ(::unlink((dir / c.lost).c_str()), 0);
    }
    ::unlink((dir / "out.avi").c_str());
    engine.notices.progressEvents.clear();
  }

  TestDir dir;
  EngineRunner engine;
};

TEST_P(ProgressAcrossRecoveryStages, NeitherEmptyNorFullWhileTheRunStillReads) {
  const RecoveryStageRun& c = GetParam();
  engine.options.progressInterval = milliseconds(0);
  // One thread reads: while it waits at the middle read, nothing else moves the count.
  engine.options.threads = 1;
  ASSERT_NO_FATAL_FAILURE(MakeSet());
  FaultSeam::StartCounting();
  ASSERT_EQ(c.run(engine, dir).kind, Outcome::Kind::Done);
  const std::int64_t reads = FaultSeam::Calls(SysCall::Read);
  ASSERT_GT(reads, 4);

  // The same run again, the bar looked at during its middle read: the reading thread waits
  // there long enough for the run's thread to report what has been counted so far.
  ASSERT_NO_FATAL_FAILURE(MakeSet());
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  // The reading thread waits at its middle read until the run's thread has reported
  // what has been counted so far.
  std::mutex reported;
  std::condition_variable progressed;
  engine.notices.onProgress = [&](const TransferProgress& p) {
    std::lock_guard lock(reported);
    done = p.done;
    total = p.total;
    progressed.notify_all();
  };
  TransferProgress seen;
  FaultSeam::OnCall(SysCall::Read, reads / 2, [&] {
    std::unique_lock lock(reported);
    progressed.wait_for(lock, std::chrono::minutes(1), [&] { return done.load() > 0; });
    seen = {done.load(), total.load(), 0};
  });
  ASSERT_EQ(c.run(engine, dir).kind, Outcome::Kind::Done);
  EXPECT_GT(seen.done, 0u);
  EXPECT_LT(seen.done, seen.total);

  // The bar only moves forward and ends full. Its total is the one the run planned at
  // its start, also when a check shows more or less to rewrite than the lengths did: a
  // front end's time left rests on it.
  const auto& events = engine.notices.progressEvents;
  ASSERT_FALSE(events.empty());
  double previous = 0;
  for (const TransferProgress& p : events) {
    ASSERT_GT(p.total, 0u);
    EXPECT_EQ(p.total, events.front().total);
    EXPECT_LE(p.done, p.total);
    const double fraction = double(p.done) / double(p.total);
    EXPECT_GE(fraction, previous);
    previous = fraction;
  }
  EXPECT_EQ(events.back().done, events.back().total);
}

// The 取消 button during any of those stages: the run stops, and the set, and the
// output's place, are as they were.
TEST_P(ProgressAcrossRecoveryStages, ACancelInTheMiddleLeavesEverythingAsItWas) {
  const RecoveryStageRun& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeSet());
  FaultSeam::StartCounting();
  ASSERT_EQ(c.run(engine, dir).kind, Outcome::Kind::Done);
  const std::int64_t reads = FaultSeam::Calls(SysCall::Read);

  ASSERT_NO_FATAL_FAILURE(MakeSet());
  const auto before = dir.Snapshot();
  engine.notices.messages.clear();
  FaultSeam::OnCall(SysCall::Read, reads / 2, [&] { engine.RequestCancel(); });
  EXPECT_EQ(c.run(engine, dir).kind, Outcome::Kind::Cancelled);
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_TRUE(engine.AllClosed());
  EXPECT_EQ(engine.notices.messages, std::vector<std::string>{}) << "no success after a cancel";
}

const auto JoinInto = [](EngineRunner& engine, const TestDir& dir) {
  return engine.Join(dir / "film.avi.dp1", dir / "out.avi");
};
const auto RepairSet = [](EngineRunner& engine, const TestDir& dir) {
  return engine.Repair(dir / "film.avi.dp1");
};
const auto VerifySet = [](EngineRunner& engine, const TestDir& dir) {
  return engine.Verify(dir / "film.avi.dp1");
};

// A run that checks every piece against the recovery pieces before it rebuilds a lost one
// spends most of its time on that check, which reads the whole set from its medium: the
// rebuild then reads the rest of each group from the page cache the check has filled. The
// bar gives the check that share. When the first rebuilt byte is written, most of the bar
// is full, as most of the time has gone.
TEST(ProgressShares, TheCheckBeforeARebuildFillsMostOfTheBar) {
  const struct {
    const char* name;
    std::function<Outcome(EngineRunner&, const TestDir&)> run;
  } cases[] = {{"repair", RepairSet}, {"join", JoinInto}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    EngineRunner engine;
    engine.options.progressInterval = milliseconds(0);
    SplitRequest request{dir.MakeFile("film.avi", 640 * kKiB + 5), "64"};
    request.recovery = 1;
    ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
    ASSERT_EQ(::unlink((dir / "film.avi.dp3").c_str()), 0);
    std::atomic<double> fraction{0};
    engine.notices.onProgress = [&](const TransferProgress& p) {
      fraction = double(p.done) / double(p.total);
    };
    // The run's thread reports while the rebuild waits at its first write.
    double atFirstWrite = -1;
    FaultSeam::OnCall(SysCall::Write, 1, [&] {
      std::this_thread::sleep_for(milliseconds(30));
      atFirstWrite = fraction;
    });
    ASSERT_EQ(c.run(engine, dir).kind, Outcome::Kind::Done);
    FaultSeam::Reset();
    // The check reads 10 pieces and a recovery piece; the rebuild of one piece reads the
    // other 9 and the recovery piece again, from the page cache.
    EXPECT_GT(atFirstWrite, 0.75);
    EXPECT_LT(atFirstWrite, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressAcrossRecoveryStages,
    ::testing::Values(RecoveryStageRun{"JoinWholeSet", false, "", JoinInto},
                      RecoveryStageRun{"JoinWholeSetWithList", true, "", JoinInto},
                      RecoveryStageRun{"JoinRebuilding", false, "film.avi.dp3", JoinInto},
                      RecoveryStageRun{"JoinRebuildingWithList", true, "film.avi.dp3", JoinInto},
                      RecoveryStageRun{"RepairPiece", false, "film.avi.dp3", RepairSet},
                      // Damage the lengths do not show: the check finds more to rewrite
                      // than the repair planned.
                      RecoveryStageRun{"RepairDamagedPiece", false, "~film.avi.dp3", RepairSet},
                      RecoveryStageRun{"RepairRecoveryPiece", false, "film.avi.dpr1", RepairSet},
                      RecoveryStageRun{"VerifyWholeSet", false, "", VerifySet},
                      RecoveryStageRun{"VerifyWholeSetWithList", true, "", VerifySet}),
    testing::RowName());

}  // namespace
}  // namespace tesmarin
