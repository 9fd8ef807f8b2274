#include "PathRules.h"

#include <gtest/gtest.h>

#include <string>

namespace tesmarin {
namespace {

struct PathCase {
  const char* path;
  const char* extension;
  const char* withoutExtension;
  const char* fileName;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << "\"" << c.path << "\"";
}

class NativePathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(NativePathRules, SplitsPath) {
  const PathCase& c = GetParam();
  const PathRules& rules = PathRules::Native();
  EXPECT_EQ(rules.Extension(c.path), c.extension);
  EXPECT_EQ(rules.RemoveExtension(c.path), c.withoutExtension);
  EXPECT_EQ(rules.FileName(c.path), c.fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativePathRules,
    ::testing::Values(PathCase{"/data/film.avi.dp0", ".dp0", "/data/film.avi", "film.avi.dp0"},
                      PathCase{"/data/film.avi", ".avi", "/data/film", "film.avi"},
                      PathCase{"/data/readme", "", "/data/readme", "readme"},
                      PathCase{"/new.docs/readme", "", "/new.docs/readme", "readme"},
                      PathCase{"film.avi.dp10", ".dp10", "film.avi", "film.avi.dp10"},
                      PathCase{"/a/b.", ".", "/a/b", "b."}, PathCase{"", "", "", ""},
                      // A backslash is an ordinary character here.
                      PathCase{"/d/x\\y.z", ".z", "/d/x\\y", "x\\y.z"},
                      PathCase{"/影 片/电影.avi", ".avi", "/影 片/电影", "电影.avi"}));

TEST(NativePathRulesDirectory, KeepsTheRoot) {
  const PathRules& rules = PathRules::Native();
  EXPECT_EQ(rules.Directory("/data/film.avi"), "/data");
  EXPECT_EQ(rules.Directory("/film.avi"), "/");
  EXPECT_EQ(rules.Directory("film.avi"), "");
  EXPECT_EQ(rules.Drive("C:/x"), "");  // no drives on this platform
}

class WindowsPathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsPathRules, SplitsPath) {
  const PathCase& c = GetParam();
  const PathRules& rules = PathRules::Windows(PathRules::CodePage::Gbk);
  EXPECT_EQ(rules.Extension(c.path), c.extension);
  EXPECT_EQ(rules.RemoveExtension(c.path), c.withoutExtension);
  EXPECT_EQ(rules.FileName(c.path), c.fileName);
}

// GBK: 0x95 0x5C is one character whose second byte is the code of "\".
const std::string kGbkDir = "D:\\\x95\x5C.x";  // D:\<char>.x  -- the "\" inside is no separator
const std::string kGbkFile = "D:\\a\\\x95\x5C";

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPathRules,
    ::testing::Values(PathCase{"C:\\data\\film.avi.dp0", ".dp0", "C:\\data\\film.avi",
                               "film.avi.dp0"},
                      PathCase{"C:\\a.b\\file", "", "C:\\a.b\\file", "file"},
                      PathCase{"C:film.avi", ".avi", "C:film", "film.avi"},
                      PathCase{"D:\\in/x.y", ".y", "D:\\in/x", "in/x.y"},
                      PathCase{kGbkDir.c_str(), ".x", "D:\\\x95\x5C", "\x95\x5C.x"},
                      PathCase{kGbkFile.c_str(), "", kGbkFile.c_str(), "\x95\x5C"}));

TEST(WindowsPathRulesCodePage, SingleByteTakesEveryBackslash) {
  const PathRules& rules = PathRules::Windows(PathRules::CodePage::SingleByte);
  EXPECT_EQ(rules.FileName(kGbkFile), "");
  EXPECT_EQ(rules.FileName(kGbkDir), ".x");
}

TEST(WindowsPathRulesDrive, DriveAndShare) {
  const PathRules& rules = PathRules::Windows(PathRules::CodePage::Gbk);
  EXPECT_EQ(rules.Drive("C:\\data\\film.avi"), "C:");
  EXPECT_EQ(rules.Drive("C:"), "C:");
  EXPECT_EQ(rules.Drive("\\\\server\\share\\dir\\f"), "\\\\server\\share");
  EXPECT_EQ(rules.Drive("\\\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(rules.Drive("\\\\server\\"), "\\\\server");
  EXPECT_EQ(rules.Drive("\\data\\x"), "");
  EXPECT_EQ(rules.Drive("relative"), "");
  // The drive rule compares single bytes: a trail byte 0x5C counts as a backslash there,
  // so it ends the server name and the share name is empty.
  EXPECT_EQ(rules.Drive("\\\\\x95\x5C\\s\\d"), "\\\\\x95\x5C");
}

}  // namespace
}  // namespace tesmarin
