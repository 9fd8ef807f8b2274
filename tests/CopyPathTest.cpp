// The two ways bytes move: in the kernel (copy_file_range) and through the block buffer,
// and the switch from one to the other part-way. Each must give the same pieces and the
// same joined file, at every boundary of block and piece.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "EngineRunner.h"
#include "RecordingNotices.h"
#include "TestDir.h"
#include "engine/api/Texts.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::RecordingNotices;
using testing::TestDir;

enum class Route {
  Kernel,                 // copy_file_range all the way
  ReadWrite,              // the buffer only
  FallbackAfterProgress,  // the kernel refuses its second call: go on through the buffer
  KernelCopiesNothing,    // the kernel's first call answers 0 bytes although bytes remain
};

constexpr std::size_t kBlock = 4096;
constexpr std::uint64_t kPiece = 8192;  // size text "8"

struct CopyCase {
  Route route;
  std::uint64_t size;
};

std::string CaseName(const ::testing::TestParamInfo<CopyCase>& info);
void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << CaseName({c, 0});
}

class CopyPath : public ::testing::TestWithParam<CopyCase> {
 protected:
  void SetUp() override {
    CopyOptions& o = engine.options;
    o.blockSize = kBlock;
    // One small chunk per kernel call, so a file takes several calls; one worker, so the
    // calls come in a known order.
    o.firstChunk = o.minChunk = o.maxChunk = kBlock;
    o.threads = 1;
    if (GetParam().route == Route::ReadWrite) o.path = CopyOptions::Path::ReadWrite;
#ifdef _WIN32
    if (GetParam().route == Route::Kernel || GetParam().route == Route::FallbackAfterProgress)
      GTEST_SKIP() << "Windows has no copy between two files in the kernel";
#endif
  }

  void Arm() {
    switch (GetParam().route) {
      case Route::FallbackAfterProgress:
        FaultSeam::FailNth(SysCall::Copy, 2, EXDEV);
        break;
      case Route::KernelCopiesNothing:
        FaultSeam::FailNth(SysCall::Copy, 1, FaultSeam::kReturnZero);
        break;
      default:
        FaultSeam::StartCounting();
    }
  }

  // The route really taken, from the calls made.
  void ExpectRouteTaken(std::uint64_t bytes) {
    const auto copies = FaultSeam::Calls(SysCall::Copy);
    const auto reads = FaultSeam::Calls(SysCall::Read);
    if (bytes == 0) return;
    switch (GetParam().route) {
      case Route::Kernel:
        EXPECT_GT(copies, 0);
        EXPECT_EQ(reads, 0);
        break;
      case Route::ReadWrite:
        EXPECT_EQ(copies, 0);
        EXPECT_GT(reads, 0);
        break;
      case Route::FallbackAfterProgress:
        // Once refused, the kernel is not asked again within the operation.
        if (bytes > kBlock) {
          EXPECT_EQ(copies, 2);
          EXPECT_GT(reads, 0);
        }
        break;
      case Route::KernelCopiesNothing:
        EXPECT_EQ(copies, 1);
        EXPECT_GT(reads, 0);
        break;
    }
  }

  TestDir dir;
  testing::EngineRunner engine;
  RecordingNotices& notices = engine.notices;
};

TEST_P(CopyPath, GivesTheSameLayoutAndBytes) {
  const std::uint64_t size = GetParam().size;
  const std::string source = dir.MakeFile("film.avi", size);
  const std::string whole = TestDir::Read(source);

  Arm();
  engine.Split(source, "8");
  ASSERT_EQ(notices.messages.back(), texts::kSplitDone);
  ExpectRouteTaken(size);
  for (std::uint64_t k = 0; k <= size / kPiece; ++k) {
    const std::uint64_t offset = k * kPiece;
    EXPECT_TRUE(TestDir::HoldsBytes(source + ".dp" + std::to_string(k),
                                    whole.substr(offset, std::min(kPiece, size - offset))));
  }

  Arm();
  engine.Join(source + ".dp0", dir / "joined.avi");
  ASSERT_EQ(notices.messages.back(), texts::kJoinDone);
  ExpectRouteTaken(size);
  EXPECT_TRUE(TestDir::HoldsBytes(dir / "joined.avi", whole));
}

std::vector<CopyCase> AllCases() {
  std::vector<CopyCase> cases;
  for (Route route :
       {Route::Kernel, Route::ReadWrite, Route::FallbackAfterProgress, Route::KernelCopiesNothing})
    for (std::uint64_t size : {0, 1, 4095, 4096, 4097, 8191, 8192, 8193, 3 * 8192 + 5, 40000})
      cases.push_back({route, size});
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<CopyCase>& info) {
  static const char* const kNames[] = {"Kernel", "ReadWrite", "FallbackAfterProgress",
                                       "KernelCopiesNothing"};
  return std::string(kNames[static_cast<int>(info.param.route)]) + "_" +
         std::to_string(info.param.size);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyPath, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace tesmarin
