// Replays the fuzzer's kept inputs (its seeds, and every input that once broke a property)
// through the same checks, so a fault it found stays found without clang or libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PathAndSizeChecks.h"
#include "TestDir.h"

namespace tesmarin {
namespace {

TEST(FuzzRegression, KeptInputsKeepEveryProperty) {
  int replayed = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    const std::filesystem::path dir = std::filesystem::path(TESMARIN_FUZZ_DIR) / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string input = testing::TestDir::Read(entry.path());
      EXPECT_EQ(PathAndSizeChecks::Check(input), "") << entry.path();
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0) << "no kept inputs under " << TESMARIN_FUZZ_DIR;
}

}  // namespace
}  // namespace tesmarin
