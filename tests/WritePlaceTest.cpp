// Where a split or join is to write, and what a verify is given to read, checked before
// anything is written: each refusal names the place in the program's words, where the
// first write would have given an error box ("Invalid filename.", "File access denied.").
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "EngineRunner.h"
#include "NamedRow.h"
#include "TestDir.h"
#include "engine/api/Engine.h"
#include "engine/api/Texts.h"

namespace tesmarin {
namespace {

using testing::EngineRunner;
using testing::TestDir;

// A folder "ro" in the test directory that cannot be written, holding film.avi and its
// set: a read-only tmpfs where the test may mount one, else a folder without write
// permission, which only an unprivileged user is held to.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const TestDir& dir) : at_(dir / "ro") {
    ::mkdir(at_.c_str(), 0755);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=1m") == 0;
    dir.MakeFile("ro/film.avi", 3000);
    EngineRunner engine;
    engine.Split(at_ + "/film.avi", "1");
    if (mounted_)
      ready_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
    else
      ready_ = ::chmod(at_.c_str(), 0555) == 0 && ::geteuid() != 0;
  }
  ~ReadOnlyFolder() {
    if (mounted_)
      ::umount2(at_.c_str(), MNT_DETACH);
    else
      ::chmod(at_.c_str(), 0755);
  }
  bool Ready() const { return ready_; }

 private:
  std::string at_;
  bool mounted_ = false;
  bool ready_ = false;
};

struct PlaceCase {
  const char* name;
  // Runs the operation in the test directory ("@" in text stands for it).
  std::function<Outcome(EngineRunner&, const TestDir&)> run;
  std::string text;  // the one message expected
};

TESMARIN_ROW_PRINTS_ITS_NAME(PlaceCase);

class WritePlaceTable : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(WritePlaceTable, RefusedInWordsBeforeAnythingIsWritten) {
  const PlaceCase& c = GetParam();
  TestDir dir;
  dir.MakeFile("film.avi", 3000);
  dir.MakeFile("a file", 10);
  ReadOnlyFolder readOnly(dir);
  if (!readOnly.Ready())
    GTEST_SKIP() << "no read-only folder here: root cannot mount a tmpfs, and ignores modes";
  const auto before = dir.Snapshot();

  EngineRunner engine;
  const Outcome outcome = c.run(engine, dir);
  std::string text = c.text;
  if (const auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, dir.Path());
  EXPECT_EQ(outcome.kind, Outcome::Kind::Refused);
  EXPECT_EQ(engine.notices.messages, std::vector<std::string>{text});
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_TRUE(engine.AllClosed());
}

Outcome VerifyOf(EngineRunner& engine, const std::string& piece) {
  return Engine::Verify(VerifyRequest{piece}, {engine.notices});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WritePlaceTable,
    ::testing::Values(
        // The split page's 保存到, or --into.
        PlaceCase{"SplitIntoMissingFolder",
                  [](EngineRunner& e, const TestDir& d) {
                    return e.Split(d / "film.avi", "1", d / "no/such");
                  },
                  texts::FolderMissing("@/no/such")},
        PlaceCase{"SplitIntoAFile",
                  [](EngineRunner& e, const TestDir& d) {
                    return e.Split(d / "film.avi", "1", d / "a file");
                  },
                  texts::NotAFolder("@/a file")},
        PlaceCase{"SplitIntoReadOnlyFolder",
                  [](EngineRunner& e, const TestDir& d) {
                    return e.Split(d / "film.avi", "1", d / "ro");
                  },
                  texts::FolderNotWritable("@/ro")},
        // A file on a read-only disc, split beside itself.
        PlaceCase{"SplitBesideOnReadOnly",
                  [](EngineRunner& e, const TestDir& d) { return e.Split(d / "ro/film.avi", "1"); },
                  texts::FolderNotWritable("@/ro")},
        PlaceCase{"JoinIntoReadOnlyFolder",
                  [](EngineRunner& e, const TestDir& d) {
                    return e.Join(d / "ro/film.avi.dp0", d / "ro/joined.avi");
                  },
                  texts::FolderNotWritable("@/ro")},
        // What verify is given must be a piece by its name, too.
        PlaceCase{"VerifyNoPiece",
                  [](EngineRunner& e, const TestDir& d) { return VerifyOf(e, d / "film.avi"); },
                  texts::NotAPiece("film.avi")}),
    testing::RowName());

}  // namespace
}  // namespace tesmarin
