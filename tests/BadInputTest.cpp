// Inputs a user can give by mistake or on purpose, through the engine and through the
// command-line tool: each gives its exact text and changes nothing, or, for names that
// merely look odd, simply works.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "EngineRunner.h"
#include "NamedRow.h"
#include "OtherUser.h"
#include "RecordingNotices.h"
#include "TestDir.h"
#include "engine/api/CopyOptions.h"
#include "engine/api/ErrorText.h"
#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"
#include "engine/recovery/format/RecoveryHeader.h"
#include "engine/recovery/format/RecoveryLayout.h"
#include "engine/set/ConvertError.h"
#include "engine/set/SizeText.h"
#include "engine/sys/FaultSeam.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {
namespace {

using testing::CliProcess;
using testing::FolderSnapshot;
using testing::RecordingNotices;
using testing::TestDir;
using Snapshot = FolderSnapshot::Entries;

enum class Op { Split, Join };
// Usage: the command line's usage error (status 2), which it gives for a size text that
// is no number and no size with a unit, where the window's error box says so.
enum class Expect { Message, Error, Success, Usage };

// The operation's two arguments, relative to the test folder: source and size text, or
// piece and output. Nothing when the machine cannot lay the case out.
using Args = std::optional<std::array<std::string, 2>>;

struct BadInput {
  const char* name;
  Op op;
  std::function<Args(const TestDir&)> lay;
  Expect expect;
  std::string text;                // the message, or the error box's text; unused on success
  std::uint64_t pieceKb = 1;       // the piece length a successful split must have used
  bool errorReadsNothing = false;  // an error box before any file is opened
};

TESMARIN_ROW_PRINTS_ITS_NAME(BadInput);

const std::string kSourceName = "s.bin";  // 3,000 bytes: three pieces at 1 KB

Args SplitOf(const TestDir& dir, const std::string& source, const std::string& size) {
  dir.MakeFile(source, 3000);
  return Args{{source, size}};
}

// The set of a 3,000-byte source: three pieces named after source.
Args JoinOf(const TestDir& dir, const std::string& source, const std::string& output) {
  dir.LaySet(source, 3000, 1024, 7);
  return Args{{source + ".dp0", output}};
}

Args JoinInto(const TestDir& dir, const std::string& output) {
  return JoinOf(dir, "f.avi", output);
}

std::string LongPath() {
  std::string path;
  while (path.size() <= 4096) path += "folder/";
  return path + "f.bin";
}

const std::string kLongName(256, 'n');

const std::string kFileNotFound = texts::kFileNotFound;

const std::vector<BadInput>& Cases() {
  static const std::vector<BadInput> cases = {
      // Sources that are no regular file.
      {"SplitFolder", Op::Split,
       [](const TestDir& d) {
         ::mkdir((d / "dir").c_str(), 0755);
         return Args{{"dir", "1"}};
       },
       Expect::Message, kFileNotFound},
      {"SplitFifo", Op::Split,
       [](const TestDir& d) {
         ::mkfifo((d / "fifo").c_str(), 0644);
         return Args{{"fifo", "1"}};
       },
       Expect::Message, kFileNotFound},
      {"SplitDevice", Op::Split,
       [](const TestDir&) {
         return Args{{"/dev/null", "1"}};
       },
       Expect::Message, kFileNotFound},
      {"SplitDanglingLink", Op::Split,
       [](const TestDir& d) {
         ::symlink("gone.bin", (d / "link.bin").c_str());
         return Args{{"link.bin", "1"}};
       },
       Expect::Message, kFileNotFound},
      {"SplitLongPath", Op::Split,
       [](const TestDir&) {
         return Args{{LongPath(), "1"}};
       },
       Expect::Message, kFileNotFound},
      {"SplitLongName", Op::Split,
       [](const TestDir&) {
         return Args{{kLongName, "1"}};
       },
       Expect::Message, kFileNotFound},
      // A source whose own name fits, but whose pieces' names would not.
      {"SplitPieceNamesTooLong", Op::Split,
       [](const TestDir& d) { return SplitOf(d, std::string(252, 'n'), "1"); }, Expect::Error,
       "Invalid filename."},
      // Wildcards are ordinary characters: "f?.bin" does not find f1.bin.
      {"SplitWildcardMatchesNothing", Op::Split,
       [](const TestDir& d) {
         d.MakeFile("f1.bin", 10);
         return Args{{"f?.bin", "1"}};
       },
       Expect::Message, kFileNotFound},

      // Odd names that must simply work.
      {"SplitNonUtf8Name", Op::Split,
       [](const TestDir& d) { return SplitOf(d, "\xff\xfe\x80.bin", "1"); }, Expect::Success, ""},
      {"SplitWildcardName", Op::Split,
       [](const TestDir& d) {
         d.MakeFile("fX.bin", 10);  // what a pattern would match; it stays untouched
         return SplitOf(d, "f*?.bin", "1");
       },
       Expect::Success, ""},
      {"SplitNewlineName", Op::Split, [](const TestDir& d) { return SplitOf(d, "a\nb.bin", "1"); },
       Expect::Success, ""},
      {"SplitDashName", Op::Split, [](const TestDir& d) { return SplitOf(d, "-f.bin", "1"); },
       Expect::Success, ""},

      // Pieces that are no regular file.
      {"JoinFolder", Op::Join,
       [](const TestDir& d) {
         ::mkdir((d / "d.dp0").c_str(), 0755);
         return Args{{"d.dp0", "out"}};
       },
       Expect::Message, kFileNotFound},
      {"JoinFifo", Op::Join,
       [](const TestDir& d) {
         ::mkfifo((d / "p.dp0").c_str(), 0644);
         return Args{{"p.dp0", "out"}};
       },
       Expect::Message, kFileNotFound},
      {"JoinDevice", Op::Join,
       [](const TestDir&) {
         return Args{{"/dev/null", "out"}};
       },
       Expect::Message, kFileNotFound},
      {"JoinDanglingLink", Op::Join,
       [](const TestDir& d) {
         ::symlink("gone.dp0", (d / "l.dp0").c_str());
         return Args{{"l.dp0", "out"}};
       },
       Expect::Message, kFileNotFound},
      {"JoinLongPath", Op::Join,
       [](const TestDir&) {
         return Args{{LongPath() + ".dp0", "out"}};
       },
       Expect::Message, kFileNotFound},
      {"JoinLongName", Op::Join,
       [](const TestDir&) {
         return Args{{kLongName + ".dp0", "out"}};
       },
       Expect::Message, kFileNotFound},
      // Files that are there but are no piece by their name, also beside a set.
      {"JoinNoPiece", Op::Join,
       [](const TestDir& d) {
         d.MakeFile("ten", 3000);
         return Args{{"ten", "out"}};
       },
       Expect::Message, texts::NotAPiece("ten")},
      {"JoinPieceWithLeadingZero", Op::Join,
       [](const TestDir& d) {
         d.LaySet("f.avi", 3000, 1024, 7);
         d.MakeFile("f.avi.dp01", 10);
         return Args{{"f.avi.dp01", "out"}};
       },
       Expect::Message, texts::NotAPiece("f.avi.dp01")},

      // Outputs that cannot be written.
      {"OutputLongPath", Op::Join, [](const TestDir& d) { return JoinInto(d, LongPath()); },
       Expect::Error, "Invalid filename."},
      {"OutputLongName", Op::Join, [](const TestDir& d) { return JoinInto(d, kLongName); },
       Expect::Error, "Invalid filename."},
      {"OutputInMissingFolder", Op::Join, [](const TestDir& d) { return JoinInto(d, "no/out"); },
       Expect::Message, texts::FolderMissing("no")},
      {"OutputInAFile", Op::Join,
       [](const TestDir& d) {
         d.MakeFile("no", 10);
         return JoinInto(d, "no/out");
       },
       Expect::Message, texts::NotAFolder("no")},
      {"OutputFolder", Op::Join,
       [](const TestDir& d) {
         ::mkdir((d / "out").c_str(), 0755);
         return JoinInto(d, "out");
       },
       Expect::Message, texts::OutputIsFolder("out")},
      {"OutputFifo", Op::Join,
       [](const TestDir& d) {
         ::mkfifo((d / "out").c_str(), 0644);
         return JoinInto(d, "out");
       },
       Expect::Error, "File access denied."},
      // A device node of its own (what /dev/null is), so that a fault could not harm the
      // machine's; and a link to it.
      {"OutputDevice", Op::Join,
       [](const TestDir& d) -> Args {
         if (::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return {};
         return JoinInto(d, "null");
       },
       Expect::Error, "File access denied."},
      {"OutputLinkToDevice", Op::Join,
       [](const TestDir& d) -> Args {
         if (::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return {};
         ::symlink("null", (d / "out").c_str());
         return JoinInto(d, "out");
       },
       Expect::Error, "File access denied."},

      // An output that is one of the set's own pieces, by any name: refused, nothing read.
      {"OutputIsChosenPiece", Op::Join, [](const TestDir& d) { return JoinInto(d, "f.avi.dp0"); },
       Expect::Message, texts::OutputInTheSet("f.avi.dp0")},
      {"OutputIsLaterPiece", Op::Join, [](const TestDir& d) { return JoinInto(d, "f.avi.dp2"); },
       Expect::Message, texts::OutputInTheSet("f.avi.dp2")},
      {"OutputIsPieceByOtherSpelling", Op::Join,
       [](const TestDir& d) {
         ::mkdir((d / "sub").c_str(), 0755);
         return JoinInto(d, "sub/../f.avi.dp1");
       },
       Expect::Message, texts::OutputInTheSet("f.avi.dp1")},
      {"OutputIsLinkToPiece", Op::Join,
       [](const TestDir& d) {
         ::symlink("f.avi.dp1", (d / "out").c_str());
         return JoinInto(d, "out");
       },
       Expect::Message, texts::OutputInTheSet("out")},
      {"OutputIsHardLinkToPiece", Op::Join,
       [](const TestDir& d) {
         const Args args = JoinInto(d, "out");
         ::link((d / "f.avi.dp2").c_str(), (d / "out").c_str());
         return args;
       },
       Expect::Message, texts::OutputInTheSet("out")},

      // Odd names that must simply work.
      {"JoinNonUtf8Names", Op::Join,
       [](const TestDir& d) { return JoinOf(d, "\xff\xfe.avi", "\x80\x81.avi"); }, Expect::Success,
       ""},
      {"JoinWildcardNames", Op::Join,
       [](const TestDir& d) { return JoinOf(d, "f*.avi", "o?.avi"); }, Expect::Success, ""},
      {"JoinNewlineNames", Op::Join, [](const TestDir& d) { return JoinOf(d, "a\nb.avi", "c\nd"); },
       Expect::Success, ""},
      {"JoinDashNames", Op::Join, [](const TestDir& d) { return JoinOf(d, "-f.avi", "-out.avi"); },
       Expect::Success, ""},
  };
  return cases;
}

// After a success: the new files are exactly the pieces (split) or the output (join), with
// the right bytes, and everything that was there before is unchanged.
void ExpectResult(Op op, const std::array<std::string, 2>& args, std::uint64_t pieceKb,
                  const Snapshot& before, const Snapshot& after) {
  Snapshot expected = before;
  auto expect = [&](const std::string& name, std::string content) {
    // The new file's mode is checked elsewhere; here its name and bytes count.
    expected[name] =
        FolderSnapshot::Entry::Of(std::move(content), after.count(name) ? after.at(name).mode : 0);
  };
  if (op == Op::Split) {
    const std::string& source = before.at(args[0]).content;
    const std::uint64_t length = pieceKb * 1024;
    for (std::uint64_t k = 0; k == 0 || k * length < source.size(); ++k)
      expect(args[0] + ".dp" + std::to_string(k), source.substr(k * length, length));
  } else {
    const std::string set = PathRules::RemoveExtension(args[0]);
    std::string whole;
    for (int k = 0; before.count(set + ".dp" + std::to_string(k)); ++k)
      whole += before.at(set + ".dp" + std::to_string(k)).content;
    expect(args[1], whole);
  }
  EXPECT_EQ(after, expected);
  for (const auto& [name, entry] : after)
    EXPECT_FALSE(FolderSnapshot::IsHidden(name)) << "left behind: " << name;
}

// Runs from inside the test folder, so that names are given as a user types them.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : saved_(::open(".", O_RDONLY | O_DIRECTORY)) {
    EXPECT_EQ(::chdir(folder.c_str()), 0);
  }
  ~InFolder() {
    EXPECT_EQ(::fchdir(saved_), 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

using BadInputTable = ::testing::TestWithParam<BadInput>;

// The case through the engine, from inside its folder.
void ThroughTheEngine(const BadInput& c) {
  TestDir dir;
  const Args args = c.lay(dir);
  if (!args) GTEST_SKIP() << "this machine cannot lay out the case (mknod needs root)";
  const Snapshot before = dir.Snapshot();

  testing::EngineRunner engine;
  RecordingNotices& notices = engine.notices;
  std::string error;
  FaultSeam::StartCounting();
  {
    InFolder inFolder(dir.Path());
    error = (c.op == Op::Split ? engine.Split((*args)[0], (*args)[1])
                               : engine.Join((*args)[0], (*args)[1]))
                .errorText;
  }
  // Files opened to be read or written; the lock a run takes on the names it works on
  // is made and removed again, and does not count.
  const std::int64_t opened = FaultSeam::Calls(SysCall::Open);
  FaultSeam::Reset();
  EXPECT_TRUE(engine.AllClosed());

  switch (c.expect) {
    case Expect::Message:
      EXPECT_EQ(notices.messages, std::vector<std::string>{c.text});
      EXPECT_EQ(error, "");
      EXPECT_EQ(opened, 0) << "a refusal must read nothing";
      EXPECT_EQ(dir.Snapshot(), before);
      break;
    case Expect::Error:
      EXPECT_TRUE(notices.messages.empty());
      EXPECT_EQ(error, c.text);
      if (c.errorReadsNothing) {
        EXPECT_EQ(opened, 0) << "a refusal must read nothing";
      }
      EXPECT_EQ(dir.Snapshot(), before);
      break;
    case Expect::Success:
      EXPECT_EQ(error, "");
      EXPECT_EQ(notices.messages,
                std::vector<std::string>{c.op == Op::Split ? texts::kSplitDone : texts::kJoinDone});
      ExpectResult(c.op, *args, c.pieceKb, before, dir.Snapshot());
      break;
    case Expect::Usage:
      ADD_FAILURE() << "a usage error is the command line's only";
      break;
  }
}

// The case through tesmarin-cli, run in its folder.
void ThroughTheCommandLine(const BadInput& c) {
  // Once with the names as plain arguments, once after "--", as a name that starts
  // with "-" may need.
  for (const bool dashes : {false, true}) {
    SCOPED_TRACE(dashes ? "after --" : "plain");
    TestDir dir;
    const Args args = c.lay(dir);
    if (!args) GTEST_SKIP() << "this machine cannot lay out the case (mknod needs root)";
    const Snapshot before = dir.Snapshot();

    std::vector<std::string> words{c.op == Op::Split ? "split" : "join"};
    if (dashes) words.push_back("--");
    words.push_back((*args)[0]);
    words.push_back((*args)[1]);
    const CliProcess::Result r = CliProcess::Run(words, dir.Path());

    switch (c.expect) {
      case Expect::Message:
        // On standard error, naming the file when the text does not.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  CliProcess::Refusal(c.text, c.text == texts::kFileNotFound ? (*args)[0] : ""));
        EXPECT_EQ(dir.Snapshot(), before);
        break;
      case Expect::Error:
        // The error box's text, after the file it concerns.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("tesmarin-cli: ") && r.err.ends_with(": " + c.text + "\n") &&
                    r.err.size() > 16 + c.text.size())
            << r.err;
        EXPECT_EQ(dir.Snapshot(), before);
        break;
      case Expect::Usage:
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, CliProcess::UsageError(c.text));
        EXPECT_EQ(dir.Snapshot(), before);
        break;
      case Expect::Success:
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out,
                  std::string(c.op == Op::Split ? texts::kSplitDone : texts::kJoinDone) + "\n");
        ExpectResult(c.op, *args, c.pieceKb, before, dir.Snapshot());
        break;
    }
  }
}

TEST_P(BadInputTable, ThroughTheEngine) {
  ThroughTheEngine(GetParam());
}

TEST_P(BadInputTable, ThroughTheCommandLine) {
  ThroughTheCommandLine(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTable, ::testing::ValuesIn(Cases()), testing::RowName());

// Files planted beside a set under the names its runs work with: a lock file or a
// journal that is no regular file, not whole, out of range, naming another set or folder,
// or another user's. A run never follows, waits on or executes them: it refuses, naming a
// lock file in the way, or reports a journal it ignores and goes on without it; a writer
// removes such a journal, and refuses where it may not. Some run as another user, in a
// sticky folder that everyone may write to.
enum class Run { Split, Join, Verify, Repair };

struct Planted {
  const char* name;
  // Plants in the folder that holds x (3,000 bytes) and its pieces x.dp0 .. x.dp2.
  std::function<void(const TestDir&)> plant;
  Run run;
  std::vector<std::string> messages;
  Outcome::Kind outcome;
  std::vector<std::string> gone = {};  // entries the run removes; every other stays
  uid_t runAs = 0;  // 0: this process (root); another: a user who owns the set, not the folder
  std::vector<std::string> back = {};  // entries that come back under their own names
};

TESMARIN_ROW_PRINTS_ITS_NAME(Planted);

using testing::OtherUser;

const std::string kLock = ".x.tesmarin-lock";
const std::string kJournal = ".x.tesmarin-commit";

// A journal in the format a split writes, claiming pieces pieces of key, each file listed
// by the identity of the file now under that piece's name (or a made-up one).
std::string JournalText(const TestDir& dir, const std::string& key, const std::string& pieces,
                        int listed = 0) {
  std::string text = "tesmarin-commit 2\nkey " + std::to_string(key.size()) + "\n" + key +
                     "\nsplit " + pieces + " " + std::to_string(listed) + "\n";
  for (int k = 0; k < 2; ++k) {
    struct stat st {};
    ::lstat((dir / (key + ".dp" + std::to_string(k))).c_str(), &st);
    text += std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
            std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino) + "\n";
  }
  return text + "end\n";
}

// Writes a file as another user (the folder lets everyone write).
void PlantAs(uid_t uid, const std::string& path, const std::string& text) {
  EXPECT_EQ(OtherUser::Run(uid,
                           [&] {
                             std::ofstream out(path, std::ios::binary);
                             out << text;
                             return out ? "" : "cannot write " + path;
                           }),
            "");
}

// A shared folder: everyone may create, and only owners remove (the sticky bit).
void Share(const TestDir& dir) {
  ::chmod(dir.Path().c_str(), 01777);
}

void PlantLockLink(const TestDir& d) {
  ::symlink("elsewhere", (d / kLock).c_str());
}
void PlantLockFifo(const TestDir& d) {
  ::mkfifo((d / kLock).c_str(), 0666);
}
void PlantJournalFifo(const TestDir& d) {
  ::mkfifo((d / kJournal).c_str(), 0666);
}
// Another user's journal in the shared folder that would describe x as half committed
// (its first two pieces in place, x.dp2 to go), were its files that user's.
void PlantStrangersJournal(const TestDir& d) {
  Share(d);
  PlantAs(OtherUser::kStranger, d / kJournal, JournalText(d, "x", "2"));
}

// Splits x again with recovery pieces (3 pieces of 1024 bytes, one recovery piece).
void SplitWithRecovery(const TestDir& d, const std::string& source = "x", int recovery = 1) {
  testing::EngineRunner engine;
  SplitRequest request{d / source, "1"};
  request.recovery = recovery;
  ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
}
void PlantPieceFifo(const TestDir& d) {
  SplitWithRecovery(d);
  ASSERT_EQ(::unlink((d / "x.dp1").c_str()), 0);
  ::mkfifo((d / "x.dp1").c_str(), 0666);
}
// Another user's forgery in the shared folder: a copy of x with 16 bytes of its first piece
// changed, split with three recovery pieces, of which .dpr1 and .dpr2 are laid beside
// root's set of one.
void PlantStrangersRecovery(const TestDir& d) {
  Share(d);
  SplitWithRecovery(d);
  TestDir forge;
  std::string bytes = TestDir::Read(d / "x");
  bytes.replace(100, 16, 16, 'Z');
  forge.WriteText("x", bytes);
  SplitWithRecovery(forge, "x", 3);
  for (const char* name : {"x.dpr1", "x.dpr2"})
    PlantAs(OtherUser::kStranger, d / name, TestDir::Read(forge / name));
}

// A recovery piece of 10 KB whose header, with a valid CRC, claims the layout of params:
// the header, then zeros.
void PlantClaim(const TestDir& d, const RecoveryLayout::Parameters& params, std::int64_t q) {
  RecoveryHeader header;
  header.name = "x";
  header.parameters = params;
  header.file = q;
  const std::vector<std::byte> bytes = header.Serialize();
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text.resize(10 * 1024, '\0');
  d.WriteText("x.dpr" + std::to_string(q), text);
}
// Two of them claiming 2^62 - 1 pieces of one byte, as a split would plan them.
void PlantHugeClaims(const TestDir& d) {
  const RecoveryLayout layout =
      RecoveryLayout::Plan((std::uint64_t{1} << 62) - 2, 1, 2, RecoveryHeader::LengthFor(1));
  for (std::int64_t q = 0; q < 2; ++q) PlantClaim(d, layout.Params(), q);
}

const std::vector<Planted>& PlantedCases() {
  using Kind = Outcome::Kind;
  const std::vector<std::string> lockInTheWay = {texts::LockNotAFile(kLock)};
  const std::string ignored = texts::JournalIgnored(kJournal);
  const std::string strangers = texts::RecoveryIgnored("x.dpr1、x.dpr2");
  static const std::vector<Planted> cases = {
      // A lock file that is no regular file disables no lock and stops no run for good.
      {"LockLinkSplit", PlantLockLink, Run::Split, lockInTheWay, Kind::Refused},
      {"LockLinkJoin", PlantLockLink, Run::Join, lockInTheWay, Kind::Refused},
      {"LockFifoSplit", PlantLockFifo, Run::Split, lockInTheWay, Kind::Refused},
      {"LockFifoVerify", PlantLockFifo, Run::Verify, lockInTheWay, Kind::Refused},
      // A journal that is no regular file is never opened to wait on; a writer clears it.
      {"JournalFifoVerify", PlantJournalFifo, Run::Verify, {ignored, texts::kSetWhole}, Kind::Done},
      {"JournalFifoSplit",
       PlantJournalFifo,
       Run::Split,
       {ignored, texts::kSplitDone},
       Kind::Done,
       {kJournal}},
      // Nor is a checksum list that is a FIFO: it is unreadable, and said so.
      {"ListFifoVerify",
       [](const TestDir& d) { ::mkfifo((d / "x.dp.sha256").c_str(), 0666); },
       Run::Verify,
       {texts::ListUnreadable("x.dp.sha256")},
       Kind::Refused},
      {"JournalFolderSplit",
       [](const TestDir& d) { ::mkdir((d / kJournal).c_str(), 0755); },
       Run::Split,
       {ignored, texts::JournalInTheWay(kJournal)},
       Kind::Refused},
      // Out of range: a count its length cannot hold is not counted up to.
      {"HugePieceCount",
       [](const TestDir& d) { d.WriteText(kJournal, JournalText(d, "x", "1000000000000000000")); },
       Run::Verify,
       {ignored, texts::kSetWhole},
       Kind::Done},
      // Another folder's set, named from here: the journal's key must be its own name's.
      {"RelativeName",
       [](const TestDir& d) {
         ::mkdir((d / "other").c_str(), 0755);
         d.LaySet("other/x", 3000, 1024, 9);
         d.WriteText(kJournal, JournalText(d, "x", "1"));
         std::string text = TestDir::Read(d / kJournal);
         d.WriteText(kJournal, text.replace(text.find("key 1\nx"), 7, "key 9\n../other/x"));
       },
       Run::Join,
       {ignored, texts::kJoinDone},
       Kind::Done},
      // In a shared folder, another user's journal naming another set, with a file of theirs
      // to put in its place: root's join reads x and touches neither.
      {"StrangersJournalNamingAnotherSet",
       [](const TestDir& d) {
         Share(d);
         d.LaySet("backup", 5000, 1024, 5);
         PlantAs(OtherUser::kStranger, d / kJournal, JournalText(d, "backup", "1"));
         PlantAs(OtherUser::kStranger, d / ".backup.dp0.tesmarin-new", "not yours");
       },
       Run::Join,
       {ignored, texts::kJoinDone},
       Kind::Done},
      // Another user's journal that speaks of root's pieces: never executed, and for a
      // reader never a reason to refuse.
      {"StrangersJournalOfThisSet",
       PlantStrangersJournal,
       Run::Join,
       {ignored, texts::kJoinDone},
       Kind::Done},
      // The set's owner checks her set in the shared folder: the planted journal, which she
      // may not remove, deletes nothing; her split will not write around it.
      {"VictimVerifies",
       PlantStrangersJournal,
       Run::Verify,
       {ignored, texts::kSetWhole},
       Kind::Done,
       {},
       OtherUser::kNobody},
      {"VictimSplits",
       PlantStrangersJournal,
       Run::Split,
       {ignored, texts::JournalInTheWay(kJournal)},
       Kind::Refused,
       {},
       OtherUser::kNobody},
      // What has a name of the old set that a split would take away, but is no regular
      // file of this user's, is neither moved nor hidden: the split stops before it writes,
      // and names it.
      {"FolderNamedLikeAPiece",
       [](const TestDir& d) { ::mkdir((d / "x.dp3").c_str(), 0755); },
       Run::Split,
       {texts::NotOursToRemove("x.dp3")},
       Kind::Refused},
      {"FifoNamedLikeAPieceBeyondAGap",
       [](const TestDir& d) { ::mkfifo((d / "x.dp5").c_str(), 0644); },
       Run::Split,
       {texts::NotOursToRemove("x.dp5")},
       Kind::Refused},
      {"LinkNamedLikeAPiece",
       [](const TestDir& d) { ::symlink("x", (d / "x.dp3").c_str()); },
       Run::Split,
       {texts::NotOursToRemove("x.dp3")},
       Kind::Refused},
      {"StrangersFileNamedLikeAPiece",
       [](const TestDir& d) {
         Share(d);
         PlantAs(OtherUser::kStranger, d / "x.dp3", "theirs");
       },
       Run::Split,
       {texts::NotOursToRemove("x.dp3")},
       Kind::Refused},
      // Nor is anything of the recovery path waited on: a FIFO under a recovery piece's name
      // beside a set without any, or in a data piece's place in a set with them.
      {"RecoveryFifoVerify",
       [](const TestDir& d) { ::mkfifo((d / "x.dpr0").c_str(), 0666); },
       Run::Verify,
       {std::string(texts::kSetWhole) + "\n" + texts::RecoveryNotOfSet("x.dpr0")},
       Kind::Refused},
      {"RecoveryFifoJoin",
       [](const TestDir& d) { ::mkfifo((d / "x.dpr7").c_str(), 0666); },
       Run::Join,
       {texts::kJoinDone},
       Kind::Done},
      {"RecoveryFifoRepair",
       [](const TestDir& d) { ::mkfifo((d / "x.dpr0").c_str(), 0666); },
       Run::Repair,
       {texts::NoRecovery("x.dp0")},
       Kind::Refused},
      {"PieceFifoJoin",
       PlantPieceFifo,
       Run::Join,
       {std::string(texts::kJoinDone) + "\n" + texts::PiecesRebuilt("x.dp1")},
       Kind::Done},
      {"PieceFifoVerify",
       PlantPieceFifo,
       Run::Verify,
       {texts::PieceMissing("x.dp1") + "\n" + texts::CanRepair("x.dp0")},
       Kind::Refused},
      // A repair replaces nothing that is no regular file, and says which.
      {"PieceFifoRepair",
       PlantPieceFifo,
       Run::Repair,
       {texts::NotOursToRemove("x.dp1")},
       Kind::Refused},
      {"RecoveryLinkToADeviceRepair",
       [](const TestDir& d) {
         SplitWithRecovery(d, "x", 2);
         ASSERT_EQ(::unlink((d / "x.dpr0").c_str()), 0);
         ASSERT_EQ(::symlink("/dev/zero", (d / "x.dpr0").c_str()), 0);
       },
       Run::Repair,
       {texts::NotOursToRemove("x.dpr0")},
       Kind::Refused},
      {"RecoveryFolderRepair",
       [](const TestDir& d) {
         SplitWithRecovery(d, "x", 2);
         ASSERT_EQ(::unlink((d / "x.dpr0").c_str()), 0);
         ASSERT_EQ(::mkdir((d / "x.dpr0").c_str(), 0755), 0);
       },
       Run::Repair,
       {texts::NotOursToRemove("x.dpr0")},
       Kind::Refused},
      // The set's owner repairs it in a folder she may not write: the folder is named.
      {"RepairInAFolderItMayNotWrite",
       [](const TestDir& d) {
         SplitWithRecovery(d);
         ASSERT_EQ(::unlink((d / "x.dp2").c_str()), 0);
         for (const char* name : {"x.dp0", "x.dp1", "x.dpr0"})
           ::lchown((d / name).c_str(), OtherUser::kNobody, OtherUser::kNobody);
       },
       Run::Repair,
       {texts::FolderNotWritable(".")},
       Kind::Refused,
       {},
       OtherUser::kNobody},
      // A later format's recovery piece is left alone: a repair would rewrite it as this one.
      {"NewerVersionRepair",
       [](const TestDir& d) {
         SplitWithRecovery(d);
         std::string bytes = TestDir::Read(d / "x.dpr0");
         bytes[8] = 3;  // versions 1 and 2 are this one's
         d.WriteText("x.dpr0", bytes);
       },
       Run::Repair,
       {texts::RecoveryNewer("x.dpr0")},
       Kind::Refused},
      // Another user's recovery pieces in a shared folder are no evidence: reported, never
      // read, so root's intact piece is never called damaged, joined from, or rewritten.
      {"StrangersRecoveryJoin",
       PlantStrangersRecovery,
       Run::Join,
       {strangers, texts::kJoinDone},
       Kind::Done},
      {"StrangersRecoveryVerify",
       PlantStrangersRecovery,
       Run::Verify,
       {strangers,
        std::string(texts::kSetWhole) + "\n" + texts::RecoveryNotOfSet("x.dpr1、x.dpr2")},
       Kind::Refused},
      {"StrangersRecoveryRepair",
       PlantStrangersRecovery,
       Run::Repair,
       {strangers, texts::kSetWhole},
       Kind::Done},
      // Headers whose claims the files there do not bear out cost what the files hold: a
      // set of 2^62 - 1 pieces beside one of three, and cells of one byte (no split plans
      // them: the header is damaged).
      {"HugeClaimsJoin", PlantHugeClaims, Run::Join, {texts::kJoinDone}, Kind::Done},
      {"HugeClaimsVerify",
       PlantHugeClaims,
       Run::Verify,
       {std::string(texts::kSetWhole) + "\n" + texts::RecoveryNotOfSet("x.dpr0、x.dpr1")},
       Kind::Refused},
      {"HugeClaimsRepair",
       PlantHugeClaims,
       Run::Repair,
       {texts::NoRecovery("x.dp0")},
       Kind::Refused},
      {"ByteCellsVerify",
       [](const TestDir& d) {
         PlantClaim(d, {3000, 1024, 1, 1, 1, 1024}, 0);
       },
       Run::Verify,
       {std::string(texts::kSetWhole) + "\n" + texts::RecoveryNotOfSet("x.dpr0")},
       Kind::Refused},
      // A folder that an older version hid as a removed piece gets its name back.
      {"FolderHiddenByAnOlderVersion",
       [](const TestDir& d) { ::mkdir((d / ".x.dp3.tesmarin-gone").c_str(), 0755); },
       Run::Split,
       {texts::NotOursToRemove("x.dp3")},
       Kind::Refused,
       {".x.dp3.tesmarin-gone"},
       0,
       {"x.dp3"}},
  };
  return cases;
}

// The run of the case as its user, from inside the folder; answers the outcome's kind and
// every message, one per line.
std::string RunPlanted(const Planted& c, const TestDir& dir) {
  const auto run = [&c, &dir] {
    InFolder inFolder(dir.Path());
    testing::EngineRunner engine;
    Outcome outcome;
    switch (c.run) {
      case Run::Split:
        outcome = engine.Split("x", "1");
        break;
      case Run::Join:
        outcome = engine.Join("x.dp0", "out");
        break;
      case Run::Verify:
        outcome = engine.Verify("x.dp0");
        break;
      case Run::Repair:
        outcome = engine.Repair("x.dp0");
        break;
    }
    std::string said = std::to_string(static_cast<int>(outcome.kind)) + outcome.errorText + "\n";
    for (const std::string& message : engine.notices.messages) said += message + "\n";
    return said;
  };
  return c.runAs == 0 ? run() : OtherUser::Run(c.runAs, run);
}

class PlantedFiles : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedFiles, AreNeitherFollowedNorExecuted) {
  const Planted& c = GetParam();
  if (!OtherUser::Available()) GTEST_SKIP() << "planting as another user needs root";
  TestDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string source = TestDir::Read(dir.MakeFile("x", 3000, 7));
  dir.LaySet("x", 3000, 1024, 7);
  if (c.runAs != 0)
    for (const auto& [name, entry] : dir.Snapshot())
      ::lchown((dir / name).c_str(), c.runAs, c.runAs);
  c.plant(dir);
  const Snapshot before = dir.Snapshot();
  Snapshot others;  // what lies in the other folder, if any
  if (::access((dir / "other").c_str(), F_OK) == 0) others = FolderSnapshot::Of(dir / "other");

  std::string expected = std::to_string(static_cast<int>(c.outcome)) + "\n";
  for (const std::string& message : c.messages) expected += message + "\n";
  EXPECT_EQ(RunPlanted(c, dir), expected);

  Snapshot after = dir.Snapshot();
  if (c.run == Run::Join && c.outcome == Outcome::Kind::Done) {
    ASSERT_TRUE(after.count("out"));
    EXPECT_EQ(after.at("out").content, source);
    after.erase("out");
  }
  for (const std::string& name : c.back) {
    EXPECT_TRUE(after.count(name)) << name << " did not come back";
    after.erase(name);
  }
  Snapshot unchanged = before;
  for (const std::string& name : c.gone) unchanged.erase(name);
  EXPECT_EQ(after, unchanged);
  if (!others.empty()) {
    EXPECT_EQ(FolderSnapshot::Of(dir / "other"), others);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere")) << "a planted link was followed";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedFiles, ::testing::ValuesIn(PlantedCases()),
                         testing::RowName());

// The window's look at a set beside such claims: the set as its pieces show it, no
// recovery piece taken for its own.
TEST(PlantedClaims, CostTheWindowsLookWhatTheFilesHold) {
  TestDir dir;
  dir.MakeFile("x", 3000, 7);
  dir.LaySet("x", 3000, 1024, 7);
  PlantHugeClaims(dir);
  const SetSummary summary = Engine::Summarize(dir / "x.dp0");
  EXPECT_EQ(summary.kind, SetSummary::Kind::Whole);
  EXPECT_EQ(summary.count, 3);
  EXPECT_EQ(summary.recovery, 0);
}

// A folder that everyone may write, with the sticky bit (like /tmp): root's runs there keep
// the rules the kernel keeps for its own opens. A link is followed only when it is root's
// or the folder owner's, and a name that another user made first is not given root's data
// (it would keep that user's owner and mode). Without the sticky bit, or for the folder
// owner's names, links are followed and replaced files keep their owner and mode, as
// everywhere else.
enum class Named { OutputLink, DanglingOutputLink, OutputFile, PieceName, ListName };

struct SharedName {
  const char* name;
  mode_t folderMode;  // 01777: shared; 0777: everyone writes, no sticky bit
  uid_t folderOwner;
  uid_t maker;  // who made the name first
  Named what;
  bool refused;
  // The name is made while the run copies its first piece (after the look before the
  // copy): the run fails when it comes to that name, with the same text.
  bool duringCopy = false;
};

TESMARIN_ROW_PRINTS_ITS_NAME(SharedName);

using SharedFolders = ::testing::TestWithParam<SharedName>;

// Runs body as uid (this process for root), expecting it to answer "".
void AsUser(uid_t uid, const std::function<std::string()>& body) {
  EXPECT_EQ(uid == 0 ? body() : OtherUser::Run(uid, body), "");
}

std::string Made(int result, const std::string& what) {
  return result == 0 ? "" : "cannot make " + what + ": " + std::strerror(errno);
}

TEST_P(SharedFolders, NamesOfOthersAreNeitherFollowedNorGivenOurData) {
  const SharedName& c = GetParam();
  if (!OtherUser::Available()) GTEST_SKIP() << "making names as another user needs root";
  TestDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string shared = dir / "shared";
  const std::string dest = dir / "dest";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
  ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
  ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
  const bool split = c.what == Named::PieceName || c.what == Named::ListName;
  // The split's source lies in the shared folder; the join's set beside it, root's alone.
  const std::string source = TestDir::Read(dir.MakeFile(split ? "shared/x" : "x", 3000, 7));
  if (!split) dir.LaySet("x", 3000, 1024, 7);
  const std::string important = dest + "/important";
  if (c.what == Named::OutputLink) {
    dir.WriteText("dest/important", "root's own");
    ::chmod(important.c_str(), 0600);
  }

  const std::string out = shared + "/out";
  std::string named;  // the name made first, in the shared folder
  switch (c.what) {
    case Named::OutputLink:
    case Named::DanglingOutputLink: {
      const std::string target = c.what == Named::OutputLink ? important : dest + "/new";
      AsUser(c.maker, [&] { return Made(::symlink(target.c_str(), out.c_str()), out); });
      named = "out";
      break;
    }
    case Named::OutputFile:
    case Named::PieceName:
    case Named::ListName:
      named = c.what == Named::OutputFile  ? "out"
              : c.what == Named::PieceName ? "x.dp1"
                                           : "x.dp.sha256";
      if (c.duringCopy) break;
      AsUser(c.maker, [&] {
        const std::string path = shared + "/" + named;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return Made(-1, path);
        const bool written = ::write(fd, "mine", 4) == 4 && ::fchmod(fd, 0666) == 0;
        ::close(fd);
        return written ? "" : Made(-1, path);
      });
      break;
  }
  testing::EngineRunner engine;
  if (c.duringCopy) {
    // Made by root and given to the maker: the same name as the maker's own, without a
    // process forked from the middle of a run. It waits under a hidden name until the
    // first piece is being copied.
    const std::string path = shared + "/" + named;
    const std::string aside = shared + "/.aside";
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "mine", 4), 4);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ASSERT_EQ(::fchown(fd, c.maker, c.maker), 0);
    ::close(fd);
    engine.options.threads = 1;  // piece 1 is looked at after piece 0 is copied
    FaultSeam::OnCall(SysCall::Copy, 1, [path, aside] { ::rename(aside.c_str(), path.c_str()); });
  }
  const auto namedBefore = FileQueries::LinkStat(shared + "/" + named);
  const Snapshot sharedBefore = FolderSnapshot::Of(shared);
  const Snapshot destBefore = FolderSnapshot::Of(dest);
  const Outcome outcome = split ? engine.Split(shared + "/x", "1", "", c.what == Named::ListName)
                                : engine.Join(dir / "x.dp0", out);
  if (c.duringCopy) {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Failed);
    EXPECT_EQ(outcome.errorText, texts::OthersNameInSharedFolder(named));
    EXPECT_EQ(FolderSnapshot::Of(shared),
              (Snapshot{{"x", sharedBefore.at("x")}, {named, sharedBefore.at(".aside")}}));
    return;
  }
  ASSERT_TRUE(namedBefore);
  if (c.refused) {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Refused);
    const bool link = c.what == Named::OutputLink || c.what == Named::DanglingOutputLink;
    EXPECT_EQ(engine.notices.messages,
              std::vector<std::string>{link ? texts::OthersLinkInSharedFolder(named)
                                            : texts::OthersNameInSharedFolder(named)});
    EXPECT_EQ(FolderSnapshot::Of(shared), sharedBefore);
    EXPECT_EQ(FolderSnapshot::Of(dest), destBefore) << "a link was followed";
    return;
  }
  ASSERT_EQ(outcome.kind, Outcome::Kind::Done) << outcome.errorText;
  const auto namedAfter = FileQueries::LinkStat(shared + "/" + named);
  ASSERT_TRUE(namedAfter);
  switch (c.what) {
    case Named::OutputLink:  // followed: root's file gets the bytes, and keeps its mode
      EXPECT_TRUE(namedAfter->IsLink());
      EXPECT_TRUE(TestDir::HoldsBytes(important, source));
      EXPECT_EQ(FolderSnapshot::Of(dest).at("important").mode, S_IFREG | 0600);
      break;
    case Named::DanglingOutputLink:
      EXPECT_TRUE(namedAfter->IsLink());
      EXPECT_TRUE(TestDir::HoldsBytes(dest + "/new", source));
      break;
    case Named::OutputFile:
      EXPECT_TRUE(TestDir::HoldsBytes(out, source));
      break;
    case Named::PieceName:
      EXPECT_TRUE(TestDir::HoldsBytes(shared + "/x.dp1", source.substr(1024, 1024)));
      break;
    case Named::ListName:
      break;
  }
  // A file replaced where the rules allow it keeps its owner and mode.
  if (!namedAfter->IsLink()) {
    EXPECT_EQ(namedAfter->owner, namedBefore->owner);
    EXPECT_EQ(namedAfter->kind, namedBefore->kind);
    EXPECT_EQ(namedAfter->mode, namedBefore->mode);
  }
}

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = OtherUser::kNobody;
constexpr uid_t kStranger = OtherUser::kStranger;

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedFolders,
    ::testing::Values(
        // Another user's link to root's file, and one to nowhere: neither is written through.
        SharedName{"StrangersLinkToRootsFile", 01777, kRoot, kStranger, Named::OutputLink, true},
        SharedName{"StrangersDanglingLink", 01777, kRoot, kStranger, Named::DanglingOutputLink,
                   true},
        // Root's own link, and the folder owner's, are followed as the kernel follows them.
        SharedName{"OwnLink", 01777, kRoot, kRoot, Named::OutputLink, false},
        SharedName{"FolderOwnersLink", 01777, kNobody, kNobody, Named::DanglingOutputLink, false},
        SharedName{"StrangersLinkWithoutStickyBit", 0777, kRoot, kStranger, Named::OutputLink,
                   false},
        // A name another user made first, with a mode that lets that user read what comes.
        SharedName{"StrangersOutput", 01777, kRoot, kStranger, Named::OutputFile, true},
        SharedName{"StrangersPiece", 01777, kRoot, kStranger, Named::PieceName, true},
        SharedName{"StrangersList", 01777, kRoot, kStranger, Named::ListName, true},
        SharedName{"FolderOwnersOutput", 01777, kNobody, kNobody, Named::OutputFile, false},
        SharedName{"StrangersPieceWithoutStickyBit", 0777, kRoot, kStranger, Named::PieceName,
                   false},
        SharedName{"StrangersPieceDuringTheCopy", 01777, kRoot, kStranger, Named::PieceName, true,
                   true}),
    testing::RowName());

// The size field's text, every form of it in one table: the conversion itself (SizeText,
// the classic integer rules), then a split through the engine and through the command
// line, which either cuts a 3,000-byte source into pieces of that many kilobytes or
// refuses with the exact text and changes nothing.
struct SizeRow {
  const char* text;
  bool number;         // a 32-bit number by the conversion's rules ...
  std::int32_t value;  // ... this one
  // No number, but a size with a unit on the command line: this many kilobytes, or the
  // usage error for a unit that makes no whole number of them.
  std::int32_t unitKb = 0;
  const char* unitProblem = nullptr;
};

void PrintTo(const SizeRow& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

// What a split of this size text tells the user: nothing but success for a size of at
// least 1, else the message or the error box.
Expect ExpectedOf(const SizeRow& c, std::string& text) {
  if (*c.text == '\0') {
    text = texts::kEnterSize;
    return Expect::Message;
  }
  if (!c.number && SizeText::TooLarge(c.text)) {
    text = texts::kSizeTooLarge;
    return Expect::Message;
  }
  if (!c.number) {
    text = "'" + std::string(c.text) + "' is not a valid integer value.";
    return Expect::Error;
  }
  if (c.value <= 0) {
    text = texts::kSizeTooSmall;
    return Expect::Message;
  }
  return Expect::Success;
}

class SizeTexts : public ::testing::TestWithParam<SizeRow> {};

TEST_P(SizeTexts, ConvertByTheIntegerRules) {
  const SizeRow& c = GetParam();
  if (c.number) {
    EXPECT_EQ(SizeText::ToInt32(c.text), c.value);
    return;
  }
  try {
    SizeText::ToInt32(c.text);
    ADD_FAILURE() << "'" << c.text << "' was taken";
  } catch (const ConvertError& e) {
    EXPECT_EQ(ErrorText::WithPeriod(e.what()),
              "'" + std::string(c.text) + "' is not a valid integer value.");
  }
}

// The row as a bad input: a split of the source at this size.
BadInput AsSplit(const SizeRow& c) {
  std::string text;
  const Expect expect = ExpectedOf(c, text);
  return {c.text,
          Op::Split,
          [size = std::string(c.text)](const TestDir& d) { return SplitOf(d, kSourceName, size); },
          expect,
          text,
          c.number && c.value > 0 ? static_cast<std::uint64_t>(c.value) : 1,
          true};
}

TEST_P(SizeTexts, SplitOrRefuseThroughTheEngine) {
  ThroughTheEngine(AsSplit(GetParam()));
}

// The command line reads every number the window takes in the same way, and says of
// anything else that it is no size, or reads it with its unit.
TEST_P(SizeTexts, SplitOrRefuseThroughTheCommandLine) {
  const SizeRow& c = GetParam();
  BadInput split = AsSplit(c);
  if (c.unitKb > 0) {
    split.expect = Expect::Success;
    split.pieceKb = static_cast<std::uint64_t>(c.unitKb);
  } else if (split.expect == Expect::Error) {
    split.expect = Expect::Usage;
    split.text = c.unitProblem ? c.unitProblem : "invalid size " + std::string(c.text);
  }
  ThroughTheCommandLine(split);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SizeTexts,
    ::testing::Values(
        // Decimal, with what may come before the digits.
        SizeRow{"12", true, 12}, SizeRow{"0012", true, 12}, SizeRow{"002", true, 2},
        SizeRow{"  12", true, 12}, SizeRow{"  1", true, 1}, SizeRow{" 2", true, 2},
        SizeRow{"+12", true, 12}, SizeRow{"+2", true, 2},
        // Hexadecimal after "$", "x", "X", "0x" or "0X", digits of either case.
        SizeRow{"$1A", true, 26}, SizeRow{"$2", true, 2}, SizeRow{"x1a", true, 26},
        SizeRow{"x2", true, 2}, SizeRow{"X1A", true, 26}, SizeRow{"0x1A", true, 26},
        SizeRow{"0x2", true, 2}, SizeRow{"0X1a", true, 26}, SizeRow{"0X2", true, 2},
        // The ends of the range.
        SizeRow{"2147483647", true, 2147483647}, SizeRow{"$7FFFFFFF", true, 2147483647},
        SizeRow{"-2147483648", true, INT32_MIN}, SizeRow{"-$80000000", true, INT32_MIN},
        // Numbers, but no size: zero or less, however written.
        SizeRow{"0", true, 0}, SizeRow{"00", true, 0}, SizeRow{"$0", true, 0},
        SizeRow{"-1", true, -1}, SizeRow{"-5", true, -5}, SizeRow{"-12", true, -12},
        SizeRow{"-$10", true, -16},
        // Nothing typed: the split asks for a size before it converts anything.
        SizeRow{"", false, 0},
        // No number: out of range, or not the form.
        SizeRow{"2147483648", false, 0}, SizeRow{"-2147483649", false, 0},
        SizeRow{"$80000000", false, 0}, SizeRow{"0x80000000", false, 0},
        SizeRow{"99999999999999999999", false, 0}, SizeRow{"+99999999999999999999", false, 0},
        SizeRow{"12 ", false, 0}, SizeRow{"1 ", false, 0}, SizeRow{"1 2", false, 0},
        SizeRow{"- 1", false, 0}, SizeRow{"\t12", false, 0}, SizeRow{" ", false, 0},
        SizeRow{"  ", false, 0}, SizeRow{"+", false, 0}, SizeRow{"-", false, 0},
        SizeRow{"$", false, 0}, SizeRow{"0x", false, 0}, SizeRow{"+-1", false, 0},
        SizeRow{"1e3", false, 0},
        SizeRow{"12KB", false, 0, 0, "size 12KB is not a whole number of kilobytes"},
        SizeRow{"1k", false, 0, 1}, SizeRow{"abc", false, 0}, SizeRow{"$G", false, 0},
        SizeRow{"１２", false, 0}));

// A file that changes while it is copied: shorter, longer, or rewritten in place with its
// length kept. The operation must notice, say so and fail, rather than write a set or an
// output that mixes two versions of the file, or a checksum list of bytes never written.
enum class Change { Shrink, Grow, Rewrite };

struct Changing {
  const char* name;
  Op op;
  Change change;
  CopyOptions::Path path;
  bool listed = false;  // a split with --checksum; a join of a set with its list
};

TESMARIN_ROW_PRINTS_ITS_NAME(Changing);

// Puts the file's times an hour back: a change made a moment later shows in its times even
// where the clock that stamps them moves in steps of milliseconds.
void Age(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const timespec times[2] = {{st.st_atim.tv_sec - 3600, 0}, {st.st_mtim.tv_sec - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ChangingInput : public ::testing::TestWithParam<Changing> {};

TEST_P(ChangingInput, IsNoticedSaidAndLeavesNothing) {
  const Changing& c = GetParam();
  TestDir dir;
  std::string changed;  // the file that changes under the copy
  std::array<std::string, 2> args;
  const std::string source = dir.MakeFile("s.bin", 64 * 1024);
  if (c.op == Op::Split) {
    changed = source;
    args = {changed, "16"};
  } else {
    testing::EngineRunner splitter;
    ASSERT_EQ(splitter.Split(source, "16", "", c.listed).kind, Outcome::Kind::Done);
    ASSERT_EQ(::unlink(source.c_str()), 0);
    changed = dir / "s.bin.dp1";
    args = {dir / "s.bin.dp0", dir / "out.bin"};
  }
  Age(changed);

  CopyOptions options;
  options.path = c.path;
  options.blockSize = options.firstChunk = options.minChunk = options.maxChunk = 4096;
  options.progressInterval = std::chrono::milliseconds(0);
  options.threads = 1;  // every chunk reported as it is copied
  testing::EngineRunner engine;
  RecordingNotices& notices = engine.notices;
  bool done = false;
  notices.onProgress = [&](const TransferProgress& p) {
    // Change the file once its copy has begun (in a join: once piece 1 is being read).
    if (done || p.done == p.total || (c.op == Op::Join && p.pieceNo != 1)) return;
    done = true;
    const int fd = ::open(changed.c_str(), O_WRONLY | (c.change == Change::Grow ? O_APPEND : 0));
    switch (c.change) {
      case Change::Grow:
        EXPECT_EQ(::write(fd, "more", 4), 4);
        break;
      case Change::Shrink:
        EXPECT_EQ(::ftruncate(fd, 6000), 0);
        break;
      case Change::Rewrite:
        // Bytes still to be copied, as a rewrite in place under the copy would change.
        EXPECT_EQ(::pwrite(fd, "other", 5, 12000), 5);
        break;
    }
    ::close(fd);
  };
  engine.options = options;
  Snapshot before = dir.Snapshot();
  const Outcome outcome = c.op == Op::Split ? engine.Split(args[0], args[1], "", c.listed)
                                            : engine.Join(args[0], args[1]);
  ASSERT_TRUE(done) << "the copy never reported progress";
  EXPECT_EQ(outcome, Outcome::Of(Outcome::Kind::Refused)) << outcome.errorText;
  EXPECT_EQ(notices.messages,
            std::vector<std::string>{c.op == Op::Split ? texts::SourceChanged("s.bin")
                                                       : texts::PieceChanged("s.bin.dp1")});
  EXPECT_TRUE(engine.AllClosed());
  // Everything as it was, but for the change the test made.
  FolderSnapshot::Entry& changedEntry = before[PathRules::FileName(changed)];
  changedEntry = FolderSnapshot::Entry::Of(TestDir::Read(changed), changedEntry.mode);
  EXPECT_EQ(dir.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangingInput,
    ::testing::Values(
        Changing{"SplitSourceShrinks", Op::Split, Change::Shrink, CopyOptions::Path::Auto},
        Changing{"SplitSourceGrows", Op::Split, Change::Grow, CopyOptions::Path::Auto},
        Changing{"SplitSourceShrinksReadWrite", Op::Split, Change::Shrink,
                 CopyOptions::Path::ReadWrite},
        Changing{"SplitSourceGrowsReadWrite", Op::Split, Change::Grow,
                 CopyOptions::Path::ReadWrite},
        Changing{"SplitSourceRewritten", Op::Split, Change::Rewrite, CopyOptions::Path::Auto},
        Changing{"SplitSourceRewrittenListed", Op::Split, Change::Rewrite, CopyOptions::Path::Auto,
                 true},
        Changing{"JoinPieceShrinks", Op::Join, Change::Shrink, CopyOptions::Path::Auto},
        Changing{"JoinPieceGrows", Op::Join, Change::Grow, CopyOptions::Path::Auto},
        Changing{"JoinPieceRewritten", Op::Join, Change::Rewrite, CopyOptions::Path::Auto},
        Changing{"JoinPieceRewrittenReadWrite", Op::Join, Change::Rewrite,
                 CopyOptions::Path::ReadWrite},
        Changing{"JoinPieceRewrittenListed", Op::Join, Change::Rewrite, CopyOptions::Path::Auto,
                 true}),
    testing::RowName());

// A split with recovery pieces copies through the encoder, which reads the source from its
// own threads in its own order, so the change comes at a system call: just before the
// middle one of the reads a clean run makes, when part of the set is written. A source cut
// short then reads short; one rewritten in place reads whole and shows in its times.
using ChangingInputWithRecovery = ::testing::TestWithParam<Change>;

TEST_P(ChangingInputWithRecovery, IsNoticedSaidAndLeavesNothing) {
  constexpr std::uint64_t kLength = 4 << 20;
  SplitRequest request{"", "64"};
  request.recovery = 2;
  std::int64_t reads = 0;
  {
    TestDir clean;
    request.source = clean.MakeFile("s.bin", kLength);
    FaultSeam::StartCounting();
    ASSERT_EQ(testing::EngineRunner().Split(request).kind, Outcome::Kind::Done);
    reads = FaultSeam::Calls(SysCall::Read);
    FaultSeam::Reset();
  }
  ASSERT_GE(reads, 2) << "the source must take several reads";

  TestDir dir;
  request.source = dir.MakeFile("s.bin", kLength);
  Age(request.source);
  const Snapshot before = dir.Snapshot();
  FaultSeam::OnCall(SysCall::Read, reads / 2 + 1, [&] {
    const int fd = ::open(request.source.c_str(), O_WRONLY);
    if (GetParam() == Change::Shrink)
      EXPECT_EQ(::ftruncate(fd, kLength / 4), 0);
    else
      EXPECT_EQ(::pwrite(fd, "other", 5, kLength - 100), 5);
    ::close(fd);
  });
  testing::EngineRunner engine;
  const Outcome outcome = engine.Split(request);
  EXPECT_EQ(outcome, Outcome::Of(Outcome::Kind::Refused)) << outcome.errorText;
  EXPECT_EQ(engine.notices.messages, std::vector<std::string>{texts::SourceChanged("s.bin")});
  EXPECT_TRUE(engine.AllClosed());
  Snapshot expected = before;
  expected["s.bin"] =
      FolderSnapshot::Entry::Of(TestDir::Read(request.source), before.at("s.bin").mode);
  EXPECT_EQ(dir.Snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangingInputWithRecovery,
                         ::testing::Values(Change::Shrink, Change::Rewrite),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           return std::string(info.param == Change::Shrink ? "SourceShrinks"
                                                                           : "SourceRewritten");
                         });

// A join that rebuilds, and a repair, check the pieces first and copy what is right from
// them afterwards: a piece written to in between (the same length, other bytes) would put
// bytes no check has seen into the output or the repaired piece. The change comes just
// before the run's first copy, after its check.
struct ChangedAfterCheck {
  const char* name;
  bool repair;
  const char* damaged;  // lost for the join, cut short for the repair
  const char* changed;  // rewritten before the first copy
};

using ChangingPieceAfterItsCheck = ::testing::TestWithParam<ChangedAfterCheck>;

TEST_P(ChangingPieceAfterItsCheck, IsNoticedSaidAndPutsNothingInPlace) {
  const ChangedAfterCheck& c = GetParam();
  TestDir dir;
  testing::EngineRunner engine;
  SplitRequest request{dir.MakeFile("s.bin", 640 * 1024 + 5), "64"};
  request.recovery = 2;
  ASSERT_EQ(engine.Split(request).kind, Outcome::Kind::Done);
  const std::string damaged = dir / c.damaged;
  if (c.repair)
    ASSERT_EQ(::truncate(damaged.c_str(), 30 * 1024), 0);
  else
    ASSERT_EQ(::unlink(damaged.c_str()), 0);
  const std::string changed = dir / c.changed;
  Age(changed);
  const Snapshot before = dir.Snapshot();
  bool fired = false;
  FaultSeam::OnCall(SysCall::Copy, 1, [&] {
    fired = true;
    const int fd = ::open(changed.c_str(), O_WRONLY);
    EXPECT_EQ(::pwrite(fd, "other", 5, 100), 5);
    ::close(fd);
  });
  engine.notices.messages.clear();
  const Outcome outcome =
      c.repair ? engine.Repair(dir / "s.bin.dp0") : engine.Join(dir / "s.bin.dp0", dir / "out");
  ASSERT_TRUE(fired) << "the run made no copy";
  EXPECT_EQ(outcome, Outcome::Of(Outcome::Kind::Refused)) << outcome.errorText;
  EXPECT_EQ(engine.notices.messages,
            std::vector<std::string>{c.repair ? texts::PieceChangedInRepair(c.changed)
                                              : texts::PieceChanged(c.changed)});
  EXPECT_TRUE(engine.AllClosed());
  Snapshot expected = before;
  expected[c.changed] =
      FolderSnapshot::Entry::Of(TestDir::Read(changed), before.at(c.changed).mode);
  EXPECT_EQ(dir.Snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangingPieceAfterItsCheck,
    ::testing::Values(ChangedAfterCheck{"JoinRebuilding", false, "s.bin.dp2", "s.bin.dp5"},
                      ChangedAfterCheck{"Repair", true, "s.bin.dp3", "s.bin.dp3"}),
    testing::RowName());

// What is checked is what was written: bytes that differ on the disk from those read (a
// flaky medium or memory; here a write into the run's own working file, which the input's
// times cannot show) are what the checksums describe. A join of a set with its list hashes
// the output and refuses; a split's list tells of the pieces as they are, so a check of the
// set finds what the pieces hold.
struct WrittenCase {
  const char* name;
  Op op;
  CopyOptions::Path path;
};

TESMARIN_ROW_PRINTS_ITS_NAME(WrittenCase);

class WrittenBytes : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenBytes, AreWhatTheChecksumsDescribe) {
  const WrittenCase& c = GetParam();
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", 64 * 1024);
  // The working file that piece 1 is being copied into.
  std::string working;
  if (c.op == Op::Join) {
    testing::EngineRunner splitter;
    ASSERT_EQ(splitter.Split(source, "16", "", true).kind, Outcome::Kind::Done);
    working = dir / ".out.bin.tesmarin-new";
  } else {
    working = dir / ".s.bin.dp1.tesmarin-new";
  }

  testing::EngineRunner engine;
  engine.options.path = c.path;
  engine.options.blockSize = engine.options.firstChunk = engine.options.minChunk =
      engine.options.maxChunk = 4096;
  engine.options.progressInterval = std::chrono::milliseconds(0);
  engine.options.threads = 1;
  bool spoiled = false;
  engine.notices.onProgress = [&](const TransferProgress& p) {
    if (spoiled || p.pieceNo != 1) return;
    // Piece 1's first block is written; its hash comes after its copy.
    const int fd = ::open(working.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << working;
    const off_t at = c.op == Op::Join ? 16 * 1024 : 0;
    EXPECT_EQ(::pwrite(fd, "x", 1, at), 1);
    ::close(fd);
    spoiled = true;
  };
  if (c.op == Op::Join) {
    const Snapshot before = dir.Snapshot();
    EXPECT_EQ(engine.Join(dir / "s.bin.dp0", dir / "out.bin"), Outcome::Of(Outcome::Kind::Refused));
    EXPECT_EQ(engine.notices.messages, std::vector<std::string>{texts::PieceDamaged("s.bin.dp1")});
    EXPECT_EQ(dir.Snapshot(), before);
  } else {
    ASSERT_EQ(engine.Split(source, "16", "", true), Outcome::Of(Outcome::Kind::Done));
    testing::EngineRunner checker;
    EXPECT_EQ(checker.Verify(dir / "s.bin.dp0"), Outcome::Of(Outcome::Kind::Done));
    EXPECT_EQ(checker.notices.messages, std::vector<std::string>{texts::kSetVerified});
  }
  EXPECT_TRUE(spoiled);
  EXPECT_TRUE(engine.AllClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenBytes,
    ::testing::Values(WrittenCase{"Join", Op::Join, CopyOptions::Path::Auto},
                      WrittenCase{"JoinReadWrite", Op::Join, CopyOptions::Path::ReadWrite},
                      WrittenCase{"Split", Op::Split, CopyOptions::Path::Auto}),
    testing::RowName());

}  // namespace
}  // namespace tesmarin
