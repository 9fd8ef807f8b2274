// How the recovery classes run: the encoder's output depends on neither its threads nor
// its memory; a read that fails loses a cell instead of the run, as a scratched disc's
// unreadable sector must; a failing write and a cancel end a run; the split's reader
// writes whole pieces through a small cache of open files, and a failed close ends it.
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "EngineRunner.h"
#include "RecoverySet.h"
#include "TestDir.h"
#include "engine/api/OperationCancelled.h"
#include "engine/recovery/check/RecoveryGlance.h"
#include "engine/recovery/write/RecoveryEncoder.h"
#include "engine/recovery/write/SourceReader.h"
#include "engine/recovery/write/TeeReader.h"
#include "engine/sys/FaultSeam.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {
namespace {

using testing::RecoverySet;
using testing::TestDir;

// Recovery files written into a folder under a suffix of their own.
class Files : public RecoveryOutput {
 public:
  Files(const PieceSet& set, std::string suffix) : set_(set), suffix_(std::move(suffix)) {}
  FileSlot& Create(std::int64_t file) override {
    std::lock_guard lock(mutex_);
    auto& slot = slots_[file];
    slot = std::make_unique<FileSlot>();
    slot->Bind(Path(file));
    slot->Create();
    return *slot;
  }
  void Finished(std::int64_t file) override {
    std::lock_guard lock(mutex_);
    slots_.at(file)->Close();
  }
  std::string Path(std::int64_t file) const { return set_.RecoveryName(file) + suffix_; }

 private:
  PieceSet set_;
  std::string suffix_;
  std::mutex mutex_;
  std::map<std::int64_t, std::unique_ptr<FileSlot>> slots_;
};

class RecoveryRun : public ::testing::Test {
 protected:
  // Encodes the set's source again into files ending in suffix.
  void Encode(const RecoverySet& set, const std::string& suffix, RecoveryEncoder::Options options) {
    const int fd = Syscalls::Open(set.Source().c_str(), OpenMode::Read);
    ASSERT_GE(fd, 0);
    SourceReader reader(fd, set.Source(), set.Layout().Params().pieceLength);
    Files files(set.Set(), suffix);
    try {
      RecoveryEncoder(set.Description(), options).Run(reader, files);
    } catch (...) {
      Syscalls::Close(fd);
      throw;
    }
    Syscalls::Close(fd);
  }
};

// Units of several groups read whole and units of one group read a part at a time, on
// one thread or two, come to the same bytes: in groups of small pieces, and in stripes of
// large ones split over files across rows.
TEST_F(RecoveryRun, EncoderOutputDependsOnNeitherThreadsNorMemory) {
  for (const auto& [source, piece] :
       {std::pair<std::uint64_t, std::uint64_t>{600 * 1024 + 10, 1024},
        {3 * 65536 + 1000, 65536}}) {
    TestDir dir;
    const RecoverySet set(dir, "s.bin", source, piece, 2);
    Encode(set, ".small", {2, 64 * 1024});
    for (std::int64_t q = 0; q < set.Layout().Files(); ++q)
      EXPECT_TRUE(TestDir::SameBytes(set.Recovery(q) + ".small", set.Recovery(q))) << q;
  }
}

TEST_F(RecoveryRun, AnUnreadableCellIsLostNotTheRun) {
  TestDir dir;
  const RecoverySet set(dir, "s.bin", 10000, 1024, 2);
  const auto scan = RecoveryScan::Find(set.Set());
  ASSERT_TRUE(scan && scan->Described());
  FaultSeam::FailNth(SysCall::Read, 1, EIO);  // the first read of the check: piece 0
  const DamageMap damage = scan->Check({});
  ASSERT_EQ(damage.pieces.size(), 1u);
  EXPECT_EQ(damage.pieces[0].number, 0);
  EXPECT_EQ(damage.pieces[0].lost, (std::vector<DamageMap::Run>{{0, 1}}));
  EXPECT_TRUE(damage.Assess().rebuildable);
}

TEST_F(RecoveryRun, AFailingWriteEndsTheEncoder) {
  TestDir dir;
  const RecoverySet set(dir, "s.bin", 10000, 1024, 2);
  FaultSeam::FailNth(SysCall::Write, 3, ENOSPC);
  EXPECT_THROW(Encode(set, ".again", {}), IoError);
}

TEST_F(RecoveryRun, ACancelEndsTheEncoderAndTheCheck) {
  TestDir dir;
  const RecoverySet set(dir, "s.bin", 10000, 1024, 2);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(Encode(set, ".again", {1, std::size_t{16} << 20, stop.get_token()}),
               OperationCancelled);
  auto scan = RecoveryScan::Find(set.Set());
  RecoveryScan::Options options;
  options.stop = stop.get_token();
  EXPECT_THROW(scan->Check(options), OperationCancelled);
  // And every stage before it: the look at the headers, the weighing of each split's
  // recovery pieces against the data, the glance.
  EXPECT_THROW(RecoveryScan::Find(set.Set(), stop.get_token()), OperationCancelled);
  EXPECT_THROW(scan->Choose(options), OperationCancelled);
  EXPECT_THROW(static_cast<void>(RecoveryGlance::Of(*scan, stop.get_token())), OperationCancelled);
}

// The example of docs/FORMAT.md, byte for byte: the format of sets made today must not
// drift, or they could not be rebuilt by what that page describes.
TEST_F(RecoveryRun, WritesTheFormatsExample) {
  TestDir dir;
  const std::string source = dir.WriteText("abc", "ABCDEFGHIJ");
  RecoveryHeader description;
  description.name = "abc";
  for (std::size_t i = 0; i < description.setId.size(); ++i)
    description.setId[i] = static_cast<std::uint8_t>(i);
  description.parameters = RecoveryLayout::Plan(10, 4, 2, description.Length()).Params();
  const int fd = Syscalls::Open(source.c_str(), OpenMode::Read);
  SourceReader reader(fd, source, 4);
  Files files(PieceSet(source), "");
  RecoveryEncoder(description, {}).Run(reader, files);
  Syscalls::Close(fd);
  const auto hex = [](const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes)
      out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
    return out;
  };
  EXPECT_EQ(hex(TestDir::Read(files.Path(0))),
            "5445534d52454356"
            "0100a5001d010100"
            "0001020304050607"
            "08090a0b0c0d0e0f"
            "0a00000000000000"
            "0400000000000000"
            "0300000000000000"
            "0200030000000000"
            "0100000000000000"
            "0400000000000000"
            "0100000000000000"
            "0100000000000000"
            "0200000000000000"
            "0200000000000000"
            "0000000000000000"
            "0100000000000000"
            "cd00000000000000"
            "0400000000000000"
            "2800000000000000"
            "0300616263bb54f7"
            "8bfde82023cfd89a"
            "b7d5b2842777d05d"
            "a668131de1c9c43f"
            "1a0f7c59e064437f"
            "76048d9876db26c2"
            "40bbf48d88da5767"
            "18");
  EXPECT_EQ(hex(TestDir::Read(files.Path(1))).substr(2 * 205), "823139f2");
}

// The split's reader copies each range it hands out into its piece, with fewer pieces open
// than a stripe touches: pieces leave the cache while other threads still write to them,
// and come back. Every piece must end up whole, each close checked, none left open.
class TeeReaderRun : public ::testing::TestWithParam<int> {
 protected:
  static constexpr std::uint64_t kPiece = 3000;  // not a multiple of the chunk
  static constexpr std::uint64_t kChunk = 512;
  static constexpr std::int64_t kPieces = 9;  // the last one short
  static constexpr std::uint64_t kLength = kPiece * (kPieces - 1) + 1234;

  // A source and an empty file for each of its pieces, as the split creates them.
  void SetUp() override {
    source_ = dir_.MakeFile("s.bin", kLength);
    fd_ = Syscalls::Open(source_.c_str(), OpenMode::Read);
    ASSERT_GE(fd_, 0);
    for (std::int64_t k = 0; k < kPieces; ++k) dir_.WriteText(Name(k), "");
  }
  void TearDown() override {
    if (fd_ >= 0) Syscalls::Close(fd_);
  }
  static std::string Name(std::int64_t k) { return "p" + std::to_string(k); }
  // Copies the source through a reader whose cache holds two pieces.
  void CopyThroughASmallCache() {
    TeeReader reader(
        fd_, source_, kLength, kPiece, [this](std::int64_t k) { return dir_ / Name(k); }, 2);
    CopyInStripes(reader, GetParam(), kLength);
    reader.Finish();
  }

  TestDir dir_;
  std::string source_;
  int fd_ = -1;

  // Reads every piece chunk by chunk, a chunk of each piece in turn (as a stripe does),
  // from threads taking the pieces of each round among them. Throws the first error.
  static void CopyInStripes(TeeReader& reader, int threads, std::uint64_t length) {
    for (std::uint64_t at = 0; at < kPiece; at += kChunk) {
      std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
      std::vector<std::thread> workers;
      for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
          std::vector<std::byte> buffer(kChunk);
          try {
            for (std::int64_t k = t; k < kPieces; k += threads) {
              const std::uint64_t start = static_cast<std::uint64_t>(k) * kPiece;
              const std::uint64_t own = std::min(kPiece, length - start);
              if (at >= own) continue;
              const std::size_t n = static_cast<std::size_t>(std::min(kChunk, own - at));
              reader.Read(k, at, std::span(buffer.data(), n));
            }
          } catch (...) {
            errors[static_cast<std::size_t>(t)] = std::current_exception();
          }
        });
      for (auto& w : workers) w.join();
      for (const auto& error : errors)
        if (error) std::rethrow_exception(error);
    }
  }
};

TEST_P(TeeReaderRun, WritesEveryPieceWholeThroughASmallCache) {
  const int open = testing::EngineRunner::OpenDescriptors();
  CopyThroughASmallCache();
  EXPECT_EQ(testing::EngineRunner::OpenDescriptors(), open);
  const std::string all = TestDir::Read(source_);
  for (std::int64_t k = 0; k < kPieces; ++k)
    EXPECT_EQ(TestDir::Read(dir_ / Name(k)),
              all.substr(static_cast<std::size_t>(k) * kPiece, kPiece))
        << "piece " << k;
}

// A piece that fails to close, whether the cache drops it or its last byte closes it, is
// an error naming it, never a piece taken for written.
TEST_P(TeeReaderRun, AFailingCloseOfAPieceEndsTheRun) {
  for (const std::int64_t nth : {1, 5, 20}) {
    SCOPED_TRACE("close #" + std::to_string(nth));
    FaultSeam::FailNth(SysCall::Close, nth, EIO);
    EXPECT_THROW(CopyThroughASmallCache(), IoError);
    EXPECT_TRUE(FaultSeam::Fired());
    FaultSeam::Reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, TeeReaderRun, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Threads";
                         });

}  // namespace
}  // namespace tesmarin
