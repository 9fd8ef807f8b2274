// The hidden names a run works under, the key they go by, and the journal that lets the
// next run finish a commit: what keeps two runs and two sets apart at every name length.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "NamedRow.h"
#include "TestDir.h"
#include "engine/api/PathRules.h"
#include "engine/commit/CommitJournal.h"
#include "engine/commit/OutputPlan.h"
#include "engine/commit/SplitPlan.h"
#include "engine/commit/WorkingNames.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {
namespace {

using testing::TestDir;
using Kind = WorkingNames::Kind;

struct KeyCase {
  const char* name;
  const char* key;
};

TESMARIN_ROW_PRINTS_ITS_NAME(KeyCase);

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
    // Another first and another last character, each as long as the one it replaces:
    // the names stay UTF-8, as a Windows name must be (NameOf ends in a Chinese one).
    const std::string sibling = key.front() == 'k' ? "s" + key.substr(1) : "光" + key.substr(3);
    // Same start, other end: the same cut, another hash.
    const std::string twin = key.substr(0, key.size() - 3) + "光";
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

// The working files of a split of key into pieces pieces (and a list) in dir, as a run
// leaves them just before its commit, and the journal it writes then.
SplitPlan LayCommit(const TestDir& dir, const std::string& key, std::int64_t pieces, bool listed) {
  const SplitPlan plan(dir.Path(), key, pieces, listed);
  for (std::int64_t i = 0; i < plan.NewFiles(); ++i)
    dir.WriteText(PathRules::FileName(WorkingNames::For(plan.FinalPath(i), Kind::New)),
                  "new file " + std::to_string(i));
  CommitJournal::Write(plan);
  return plan;
}

// A journal holds what the next run needs to finish a commit, whatever the key's bytes,
// and tells how far the commit got.
TEST(CommitJournal, RoundTripsAndTellsHowFarTheCommitGot) {
#ifdef _WIN32
  // A Windows name holds neither a line break nor a backslash.
  const std::vector<std::string> keys = {"film.avi", "a b c", NameOf(245)};
#else
  const std::vector<std::string> keys = {"film.avi", "a\nb c\\d", NameOf(245)};
#endif
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    TestDir dir;
    const SplitPlan plan = LayCommit(dir, key, 12, true);
    CommitJournal::Found found = CommitJournal::Inspect(dir.Path(), key);
    ASSERT_EQ(found.finding, CommitJournal::Finding::NotStarted);
    EXPECT_EQ(found.plan->Key(), key);
    EXPECT_EQ(found.plan->NewFiles(), 13);
    EXPECT_EQ(found.plan->FinalPath(11), dir / (key + ".dp11"));
    EXPECT_EQ(found.plan->FinalPath(12), dir / (key + ".dp.sha256"));

    // Two new files in place: part old, part new.
    for (std::int64_t i : {0, 1})
      ASSERT_EQ(Syscalls::Rename(WorkingNames::For(plan.FinalPath(i), Kind::New).c_str(),
                       plan.FinalPath(i).c_str()),
                0);
    EXPECT_EQ(CommitJournal::Inspect(dir.Path(), key).finding, CommitJournal::Finding::Unfinished);
    // All in place, but a stale piece the plan removes still there.
    for (std::int64_t i = 2; i < plan.NewFiles(); ++i)
      ASSERT_EQ(Syscalls::Rename(WorkingNames::For(plan.FinalPath(i), Kind::New).c_str(),
                       plan.FinalPath(i).c_str()),
                0);
    dir.WriteText(key + ".dp12", "stale");
    EXPECT_EQ(CommitJournal::Inspect(dir.Path(), key).finding, CommitJournal::Finding::Unfinished);
    ASSERT_EQ(Syscalls::Unlink((dir / (key + ".dp12")).c_str()), 0);
    EXPECT_EQ(CommitJournal::Inspect(dir.Path(), key).finding, CommitJournal::Finding::Done);
  }
}

// Anything that is not a whole journal of this very set, as this run's program writes it,
// is none to execute.
TEST(CommitJournal, RefusesWhatIsNotWholeOrNotOfThisSet) {
  TestDir dir;
  const SplitPlan plan = LayCommit(dir, "film.avi", 3, false);
  const std::string path = CommitJournal::PathOf(dir.Path(), "film.avi");
  const std::string whole = TestDir::Read(path);
  const std::size_t files = whole.find("split 3 0\n") + 10;  // where the files' lines start
  const std::string head = whole.substr(0, files);
  const std::string lines = whole.substr(files);
  const auto swapped = [&](const std::string& from, const std::string& to) {
    std::string text = whole;
    return text.replace(text.find(from), from.size(), to);
  };
  ASSERT_EQ(CommitJournal::Inspect(dir.Path(), "film.avi").finding,
            CommitJournal::Finding::NotStarted);
  for (const std::string& broken : {
           std::string(),
           whole.substr(0, whole.size() - 1),  // cut short
           whole + "x",
           swapped("tesmarin-commit 2", "tesmarin-commit 1"),
           swapped("tesmarin-commit 2", "tesmarin-commit 3"),
           swapped("split 3 0", "split 0 0"),
           swapped("split 3 0", "split -3 0"),
           swapped("split 3 0", "split 3 2"),
           swapped("split 3 0", "split 4 0"),  // one file's line short
           swapped("split 3 0", "split  3 0"),
           // A claim of more files than the journal's length can hold.
           swapped("split 3 0", "split 1000000000000000000 0"),
           // Another set, here or elsewhere: the key must be the journal's own.
           swapped("key 8\nfilm.avi", "key 8\nfilm.mkv"),
           swapped("key 8\nfilm.avi", "key 15\n../other/set.avi"),
           swapped("key 8\nfilm.avi", "key 9\nfilm.avi/"),
           // Files other than those there.
           head + "1 " + lines.substr(lines.find(' ') + 1),
           head + lines.substr(0, lines.find('\n')) + "9\n" + lines.substr(lines.find('\n') + 1),
       }) {
    dir.WriteText(PathRules::FileName(path), broken);
    EXPECT_EQ(CommitJournal::Inspect(dir.Path(), "film.avi").finding,
              CommitJournal::Finding::Invalid)
        << broken;
  }
  dir.WriteText(PathRules::FileName(path), whole);
  EXPECT_EQ(CommitJournal::Inspect(dir.Path(), "film.avi").finding,
            CommitJournal::Finding::NotStarted);
  // Nothing there: no journal.
  ASSERT_EQ(Syscalls::Unlink(path.c_str()), 0);
  EXPECT_EQ(CommitJournal::Inspect(dir.Path(), "film.avi").finding, CommitJournal::Finding::None);
}

TEST(CommitPlans, SplitRemovesEveryOtherPieceOfTheKeyAndAStaleChecksum) {
  const SplitPlan plain("/d", "f", 3, false);
  const SplitPlan checked("/d", "f", 3, true);
  for (const char* name : {"f.dp3", "f.dp4000", "f.dp.sha256"}) EXPECT_TRUE(plain.Removes(name));
  for (const char* name : {"f.dp0", "f.dp2", "f.dp03", "f", "g.dp7", "f.dpx"})
    EXPECT_FALSE(plain.Removes(name)) << name;
  EXPECT_FALSE(checked.Removes("f.dp.sha256"));
  EXPECT_FALSE(OutputPlan("/d/out").Removes("out.dp3"));
}

}  // namespace
}  // namespace tesmarin
