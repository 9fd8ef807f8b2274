/*
 * Checks how a path string is taken apart and put back together: one table drives the extension,
 * stem and name checks, and a separate test pairs taking a folder with joining a name to it.
 */
#include "engine/api/PathRules.h"

#include <gtest/gtest.h>

#include <string>

namespace tesmarin {
namespace {

struct PathCase {
  const char* path;
  // Starts at the last dot of the last component, dot included, so "/a/b." gives "." and the dot
  // in "/new.docs/readme" does not count.
  const char* extension;
  // Followed by extension, this gives path again.
  const char* withoutExtension;
  const char* fileName;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in PathCase's namespace.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << "\"" << c.path << "\"";
}

class PathRulesSplit : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRulesSplit, SplitsPath) {
  const PathCase& c = GetParam();
  EXPECT_EQ(PathRules::Extension(c.path), c.extension);
  EXPECT_EQ(PathRules::RemoveExtension(c.path), c.withoutExtension);
  EXPECT_EQ(PathRules::FileName(c.path), c.fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathRulesSplit,
    ::testing::Values(PathCase{"/data/film.avi.dp0", ".dp0", "/data/film.avi", "film.avi.dp0"},
                      PathCase{"/data/film.avi", ".avi", "/data/film", "film.avi"},
                      PathCase{"/data/readme", "", "/data/readme", "readme"},
                      PathCase{"/new.docs/readme", "", "/new.docs/readme", "readme"},
                      PathCase{"film.avi.dp10", ".dp10", "film.avi", "film.avi.dp10"},
                      PathCase{"/a/b.", ".", "/a/b", "b."}, PathCase{"", "", "", ""},
                      // A backslash is an ordinary character here.
                      PathCase{"/d/x\\y.z", ".z", "/d/x\\y", "x\\y.z"},
                      PathCase{"/影 片/电影.avi", ".avi", "/影 片/电影", "电影.avi"}));

TEST(PathRulesDirectory, KeepsTheRoot) {
  EXPECT_EQ(PathRules::Directory("/data/film.avi"), "/data");
  // The root keeps its slash, since "" already means a name without a folder.
  EXPECT_EQ(PathRules::Directory("/film.avi"), "/");
  EXPECT_EQ(PathRules::Directory("film.avi"), "");
  EXPECT_EQ(PathRules::Within("", "film.avi"), "film.avi");
  // "/" already ends in the separator, so none is added.
  EXPECT_EQ(PathRules::Within("/", "film.avi"), "/film.avi");
  EXPECT_EQ(PathRules::Within("/data", "film.avi"), "/data/film.avi");
}

}  // namespace
}  // namespace tesmarin
