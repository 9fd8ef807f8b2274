// The hidden names a run works under, the key they go by, and the journal that lets the
// next run finish a commit: what keeps two runs and two sets apart at every name length.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TestDir.h"
#include "engine/api/PathRules.h"
#include "engine/commit/CommitPlan.h"
#include "engine/commit/WorkingNames.h"

namespace tesmarin {
namespace {

using testing::TestDir;
using Kind = WorkingNames::Kind;

struct KeyCase {
  const char* name;
  const char* key;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyOf : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyOf, GoesBySetForPiecesAndChecksums) {
  EXPECT_EQ(WorkingNames::KeyOf(GetParam().name), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyOf,
    ::testing::Values(KeyCase{"film.avi.dp0", "film.avi"}, KeyCase{"film.avi.dp12", "film.avi"},
                      KeyCase{"film.avi.dp.sha256", "film.avi"}, KeyCase{"film.avi", "film.avi"},
                      // No piece: a leading zero, no digits, no base.
                      KeyCase{"film.avi.dp01", "film.avi.dp01"},
                      KeyCase{"film.avi.dp", "film.avi.dp"}, KeyCase{".dp3", ".dp3"},
                      // A piece of a piece belongs to the piece.
                      KeyCase{"film.avi.dp0.dp1", "film.avi.dp0"}));

std::string NameOf(std::size_t bytes, char fill = 'n') {
  // Chinese characters (3 bytes each) up to the end, so that a cut could fall inside one.
  std::string name(bytes % 3, fill);
  while (name.size() < bytes) name += "影";
  return name;
}

// Around the length where a key no longer fits whole, and up to the longest name whose
// pieces still fit: every working name fits in 255 bytes, keeps the piece number, and
// differs from every other.
TEST(WorkingNamesLength, FitAndStayApartAtEveryLength) {
  for (std::size_t length : {1u, 200u, 215u, 216u, 217u, 229u, 232u, 240u, 245u, 250u, 251u}) {
    SCOPED_TRACE("name of " + std::to_string(length) + " bytes");
    const std::string source = "/d/" + NameOf(length);
    std::set<std::string> names;
    std::size_t count = 0;
    for (int k : {0, 1, 9, 10, 99, 100, 130, 99999}) {
      const std::string piece = source + ".dp" + std::to_string(k);
      for (Kind kind : {Kind::New, Kind::Prev, Kind::Gone}) {
        const std::string working = WorkingNames::For(piece, kind);
        EXPECT_LE(PathRules::FileName(working).size(), 255u) << working;
        EXPECT_EQ(PathRules::Directory(working), "/d");
        names.insert(working);
        ++count;
      }
    }
    for (Kind kind : {Kind::New, Kind::Prev, Kind::Gone}) {
      names.insert(WorkingNames::For(source + ".dp.sha256", kind));
      names.insert(WorkingNames::For(source, kind));
      count += 2;
    }
    for (Kind kind : {Kind::Lock, Kind::Journal}) {
      const std::string own = WorkingNames::OfKey("/d", PathRules::FileName(source), kind);
      EXPECT_LE(PathRules::FileName(own).size(), 255u);
      names.insert(own);
      ++count;
    }
    EXPECT_EQ(names.size(), count) << "two files share a working name";
  }
}

TEST(WorkingNamesLength, LongKeysThatShareTheirStartStayApart) {
  const std::string a = "/d/" + NameOf(240, 'a');
  std::string b = a;
  b.back() = 'x';
  EXPECT_NE(WorkingNames::For(a + ".dp3", Kind::New), WorkingNames::For(b + ".dp3", Kind::New));
  EXPECT_NE(WorkingNames::OfKey("/d", PathRules::FileName(a), Kind::Lock),
            WorkingNames::OfKey("/d", PathRules::FileName(b), Kind::Lock));
}

// The sweep of a key finds its own leftovers, by either form of the key, and never a
// sibling's: not one whose long name starts the same, not a file under another key that
// only looks like a piece name of this one.
TEST(WorkingNamesLeftovers, AreFoundForTheirOwnKeyOnly) {
  for (std::size_t length : {20u, 240u}) {
    SCOPED_TRACE("key of " + std::to_string(length) + " bytes");
    TestDir dir;
    const std::string key = NameOf(length, 'k');
    std::string sibling = key;
    sibling.front() = 's';
    std::string twin = key;  // same start, other end: the same cut, another hash
    twin.back() = 't';
    const std::vector<std::string> ours = {
        WorkingNames::For(dir / (key + ".dp0"), Kind::New),
        WorkingNames::For(dir / (key + ".dp17"), Kind::Prev),
        WorkingNames::For(dir / (key + ".dp.sha256"), Kind::Gone),
        WorkingNames::For(dir / key, Kind::New),
    };
    const std::vector<std::string> theirs = {
        WorkingNames::For(dir / (sibling + ".dp0"), Kind::New),
        WorkingNames::For(dir / (twin + ".dp0"), Kind::New),
        // A join's output named like a piece of this key's piece goes by that piece.
        WorkingNames::For(dir / (key + ".dp0.dp1"), Kind::New),
        WorkingNames::OfKey(dir.Path(), key, Kind::Lock),
        WorkingNames::OfKey(dir.Path(), key, Kind::Journal),
        dir / (key + ".dp3"),
    };
    for (const auto& path : ours) dir.WriteText(PathRules::FileName(path), "x");
    for (const auto& path : theirs) dir.WriteText(PathRules::FileName(path), "x");

    std::set<std::string> found;
    std::set<std::string> finals;
    WorkingNames::ForEachLeftover(dir.Path(), key, [&](const WorkingNames::Leftover& left) {
      found.insert(dir / left.name);
      finals.insert(left.finalName);
    });
    EXPECT_EQ(found, std::set<std::string>(ours.begin(), ours.end()));
    EXPECT_EQ(finals,
              (std::set<std::string>{key + ".dp0", key + ".dp17", key + ".dp.sha256", key}));
  }
}

TEST(WorkingNamesLeftovers, IncludeThoseOfAnOlderVersion) {
  TestDir dir;
  dir.WriteText(".film.avi.dp3.4242.tesmarin-part", "x");
  dir.WriteText(".film.avi.77.tesmarin-old", "x");
  dir.WriteText(".film.avix.dp3.4242.tesmarin-part", "x");  // another key
  std::set<std::pair<std::string, bool>> found;
  WorkingNames::ForEachLeftover(dir.Path(), "film.avi", [&](const WorkingNames::Leftover& left) {
    found.insert({left.finalName, left.legacy});
  });
  EXPECT_EQ(found,
            (std::set<std::pair<std::string, bool>>{{"film.avi.dp3", true}, {"film.avi", true}}));
}

// A journal holds what the next run needs to finish a commit, whatever the key's bytes;
// anything that is not a whole journal is none.
TEST(CommitJournal, RoundTripsAndRefusesWhatIsNotWhole) {
  for (const std::string& key : {std::string("film.avi"), std::string("a\nb c\\d"), NameOf(251)}) {
    const CommitPlan plan = CommitPlan::Split("/d", key, 51201, true);
    const auto back = CommitPlan::Parse("/d", plan.Serialize());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Key(), key);
    EXPECT_EQ(back->NewFiles(), 51202);
    EXPECT_EQ(back->FinalPath(51200), "/d/" + key + ".dp51200");
    EXPECT_EQ(back->FinalPath(51201), "/d/" + key + ".dp.sha256");
  }
  const std::string whole = CommitPlan::Split("/d", "film.avi", 3, false).Serialize();
  for (const std::string& broken : {std::string(), whole.substr(0, whole.size() - 1), whole + "x",
                                    std::string("tesmarin-commit 2\nsplit 3 0 8\nfilm.avi"),
                                    std::string("tesmarin-commit 1\nsplit 0 0 8\nfilm.avi"),
                                    std::string("tesmarin-commit 1\nsplit 3 2 8\nfilm.avi"),
                                    std::string("tesmarin-commit 1\nsplit -3 0 8\nfilm.avi")})
    EXPECT_FALSE(CommitPlan::Parse("/d", broken)) << broken;
}

TEST(CommitJournal, RemovesEveryOtherPieceOfTheKeyAndAStaleChecksum) {
  const CommitPlan plain = CommitPlan::Split("/d", "f", 3, false);
  const CommitPlan checked = CommitPlan::Split("/d", "f", 3, true);
  for (const char* name : {"f.dp3", "f.dp4000", "f.dp.sha256"}) EXPECT_TRUE(plain.Removes(name));
  for (const char* name : {"f.dp0", "f.dp2", "f.dp03", "f", "g.dp7", "f.dpx"})
    EXPECT_FALSE(plain.Removes(name)) << name;
  EXPECT_FALSE(checked.Removes("f.dp.sha256"));
  EXPECT_FALSE(CommitPlan::Single("/d/out").Removes("out.dp3"));
}

}  // namespace
}  // namespace tesmarin
