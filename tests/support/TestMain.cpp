// The tests' main: GoogleTest's, and an exit status that tells CTest when a whole run was
// skipped. CTest runs the cases of a suite in one process, and a suite whose every case
// could not run on this machine (GTEST_SKIP with the reason) then counts as skipped, not
// as passed; a failure always counts as one.
#include <gtest/gtest.h>

namespace {

constexpr int kAllSkipped = 77;  // SKIP_RETURN_CODE in tests/CMakeLists.txt

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (status == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0)
    return kAllSkipped;
  return status;
}
