// Replays the fuzzers' kept inputs (their seeds, and every input that once broke a
// property) through the same checks, so a fault they found stays found without clang or
// libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "DiskChecks.h"
#include "NamedRow.h"
#include "PathAndSizeChecks.h"
#include "TestDir.h"

namespace tesmarin {
namespace {

struct Kept {
  const char* name;
  const char* seeds;        // folder under fuzz/
  const char* regressions;  // folder under fuzz/, there once an input broke a property
  std::function<std::string(const std::string&)> check;
};

TESMARIN_ROW_PRINTS_ITS_NAME(Kept);

class FuzzRegression : public ::testing::TestWithParam<Kept> {};

TEST_P(FuzzRegression, KeptInputsKeepEveryProperty) {
  const Kept& k = GetParam();
  testing::TestDir folders;
  DiskChecks::UseFolder(folders.Path());
  int replayed = 0;
  for (const char* folder : {k.seeds, k.regressions}) {
    const std::filesystem::path dir = std::filesystem::path(TESMARIN_FUZZ_DIR) / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string input = testing::TestDir::Read(entry.path());
      EXPECT_EQ(k.check(input), "") << entry.path();
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0) << "no kept inputs under " << TESMARIN_FUZZ_DIR << "/" << k.seeds;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzRegression,
    ::testing::Values(
        Kept{"PathAndSize", "corpus", "regressions", PathAndSizeChecks::Check},
        Kept{"Recovery", "corpus-recovery", "regressions-recovery", DiskChecks::Recovery},
        Kept{"ChecksumList", "corpus-list", "regressions-list", DiskChecks::ChecksumList},
        Kept{"Journal", "corpus-journal", "regressions-journal", DiskChecks::Journal}),
    testing::RowName());

}  // namespace
}  // namespace tesmarin
