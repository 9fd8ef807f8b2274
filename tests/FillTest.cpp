// Fill puts the parts of a sentence into its translation, where a translator may have
// moved them: the parts land where the catalogue says, and a broken catalogue costs a
// part, never a crash or a wrong part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NamedRow.h"
#include "engine/api/Tr.h"

namespace tesmarin {
namespace {

struct FillCase {
  const char* name;
  const char* format;
  std::vector<std::string> values;
  const char* filled;
};

TESMARIN_ROW_PRINTS_ITS_NAME(FillCase);

class Filling : public ::testing::TestWithParam<FillCase> {};

TEST_P(Filling, PutsEachPartWhereTheSentenceSays) {
  const FillCase& c = GetParam();
  std::vector<std::string_view> values(c.values.begin(), c.values.end());
  std::string filled;
  switch (values.size()) {
    case 0:
      filled = Fill(c.format, {});
      break;
    case 1:
      filled = Fill(c.format, {values[0]});
      break;
    default:
      filled = Fill(c.format, {values[0], values[1]});
      break;
  }
  EXPECT_EQ(filled, c.filled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Filling,
    ::testing::Values(
        FillCase{"InOrder",
                 "校验文件 %s 第 %s 行格式不对！",
                 {"a.sha256", "3"},
                 "校验文件 a.sha256 第 3 行格式不对！"},
        FillCase{"Reordered", "Line %2$s of %1$s", {"a.sha256", "3"}, "Line 3 of a.sha256"},
        FillCase{"PercentSign", "100%% of %s", {"film.avi"}, "100% of film.avi"},
        // A name is a value, never a format: its own "%s" stays as it is.
        FillCase{
            "NameWithPercent", "缺少分割文件 %s！", {"%s%2$s.dp1"}, "缺少分割文件 %s%2$s.dp1！"},
        FillCase{"PartNotGiven", "%s and %s, %3$s", {"one"}, "one and , "},
        FillCase{"NotAPlaceholder", "%d %1 %9x 50%", {"x"}, "%d %1 %9x 50%"}),
    testing::RowName());

}  // namespace
}  // namespace tesmarin
