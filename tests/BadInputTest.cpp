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
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "EngineRunner.h"
#include "RecordingNotices.h"
#include "TestDir.h"
#include "engine/api/CopyOptions.h"
#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"
#include "engine/sys/FaultSeam.h"

namespace tesmarin {
namespace {

using testing::CliProcess;
using testing::FolderSnapshot;
using testing::RecordingNotices;
using testing::TestDir;
using Snapshot = FolderSnapshot::Entries;

enum class Op { Split, Join };
enum class Expect { Message, Error, Success };

// The operation's two arguments, relative to the test folder: source and size text, or
// piece and output. Nothing when the machine cannot lay the case out.
using Args = std::optional<std::array<std::string, 2>>;

struct BadInput {
  const char* name;
  Op op;
  std::function<Args(const TestDir&)> lay;
  Expect expect;
  std::string text;           // the message, or the error box's text; unused on success
  std::uint64_t pieceKb = 1;  // the piece length a successful split must have used
};

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

const std::string kSource = "s.bin";  // 3,000 bytes: three pieces at 1 KB

Args SplitOf(const TestDir& dir, const std::string& source, const std::string& size) {
  dir.MakeFile(source, 3000);
  return Args{{source, size}};
}

// The set of a 3,000-byte source: three pieces named after source.
void LaySet(const TestDir& dir, const std::string& source) {
  const std::string whole = TestDir::Read(dir.MakeFile(source, 3000, 7));
  for (int k = 0; k < 3; ++k)
    dir.WriteText(source + ".dp" + std::to_string(k), whole.substr(k * 1024, 1024));
  ::unlink((dir / source).c_str());
}

Args JoinOf(const TestDir& dir, const std::string& source, const std::string& output) {
  LaySet(dir, source);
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

      // Size texts.
      {"SizeLeadingBlanks", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "  1"); },
       Expect::Success, ""},
      {"SizePlusSign", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "+2"); },
       Expect::Success, "", 2},
      {"SizeDollarHex", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "$2"); },
       Expect::Success, "", 2},
      {"SizeXHex", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "x2"); },
       Expect::Success, "", 2},
      {"SizeZeroXHex", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "0X2"); },
       Expect::Success, "", 2},
      {"SizeLargest", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "2147483647"); },
       Expect::Success, "", 2147483647},
      {"SizeNegative", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "-1"); },
       Expect::Message, texts::kSizeTooSmall},
      {"SizeSmallest", Op::Split,
       [](const TestDir& d) { return SplitOf(d, kSource, "-2147483648"); }, Expect::Message,
       texts::kSizeTooSmall},
      {"SizeHexZero", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "$0"); },
       Expect::Message, texts::kSizeTooSmall},
      {"SizeTwoZeros", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "00"); },
       Expect::Message, texts::kSizeTooSmall},
      {"SizeEmpty", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, ""); },
       Expect::Message, texts::kEnterSize},
      // A number too large says so, with the limit; a hexadecimal one is rare enough to
      // keep the conversion's own error.
      {"SizeAboveRange", Op::Split,
       [](const TestDir& d) { return SplitOf(d, kSource, "2147483648"); }, Expect::Message,
       texts::kSizeTooLarge},
      {"SizeFarAboveRange", Op::Split,
       [](const TestDir& d) { return SplitOf(d, kSource, "+99999999999999999999"); },
       Expect::Message, texts::kSizeTooLarge},
      {"SizeHexAboveRange", Op::Split,
       [](const TestDir& d) { return SplitOf(d, kSource, "0x80000000"); }, Expect::Error,
       "'0x80000000' is not a valid integer value."},
      {"SizeTrailingBlank", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "1 "); },
       Expect::Error, "'1 ' is not a valid integer value."},
      {"SizeTrailingUnit", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "1k"); },
       Expect::Error, "'1k' is not a valid integer value."},
      {"SizeBlankAfterSign", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "- 1"); },
       Expect::Error, "'- 1' is not a valid integer value."},
      {"SizeHexWithoutDigits", Op::Split,
       [](const TestDir& d) { return SplitOf(d, kSource, "0x"); }, Expect::Error,
       "'0x' is not a valid integer value."},
      {"SizeOnlyBlanks", Op::Split, [](const TestDir& d) { return SplitOf(d, kSource, "  "); },
       Expect::Error, "'  ' is not a valid integer value."},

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
         LaySet(d, "f.avi");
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

class BadInputTable : public ::testing::TestWithParam<BadInput> {
 protected:
  void TearDown() override { FaultSeam::Reset(); }
};

TEST_P(BadInputTable, ThroughTheEngine) {
  const BadInput& c = GetParam();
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
      EXPECT_EQ(dir.Snapshot(), before);
      break;
    case Expect::Success:
      EXPECT_EQ(error, "");
      EXPECT_EQ(notices.messages,
                std::vector<std::string>{c.op == Op::Split ? texts::kSplitDone : texts::kJoinDone});
      ExpectResult(c.op, *args, c.pieceKb, before, dir.Snapshot());
      break;
  }
}

TEST_P(BadInputTable, ThroughTheCommandLine) {
  const BadInput& c = GetParam();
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
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.text + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(dir.Snapshot(), before);
        break;
      case Expect::Error:
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.text + "\n");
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

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                           return std::string(info.param.name);
                         });

// A file that changes length while it is copied: the operation must notice and fail,
// rather than write a set or an output that matches neither the old nor the new file.
struct Changing {
  const char* name;
  Op op;
  bool grow;
  CopyOptions::Path path;
};

void PrintTo(const Changing& c, std::ostream* os) {
  *os << c.name;
}

class ChangingInput : public ::testing::TestWithParam<Changing> {};

TEST_P(ChangingInput, FailsWithIoErrorAndLeavesNothing) {
  const Changing& c = GetParam();
  TestDir dir;
  std::string changed;  // the file that changes under the copy
  std::array<std::string, 2> args;
  if (c.op == Op::Split) {
    changed = dir.MakeFile("s.bin", 64 * 1024);
    args = {changed, "16"};
  } else {
    const std::string whole = TestDir::Read(dir.MakeFile("s.bin", 64 * 1024));
    for (int k = 0; k < 4; ++k)
      dir.WriteText("s.bin.dp" + std::to_string(k), whole.substr(k * 16384, 16384));
    ::unlink((dir / "s.bin").c_str());
    changed = dir / "s.bin.dp1";
    args = {dir / "s.bin.dp0", dir / "out.bin"};
  }

  CopyOptions options;
  options.path = c.path;
  options.blockSize = options.firstChunk = options.minChunk = options.maxChunk = 4096;
  options.progressInterval = std::chrono::milliseconds(0);
  options.workers = 1;  // every chunk reported as it is copied
  testing::EngineRunner engine;
  RecordingNotices& notices = engine.notices;
  bool done = false;
  notices.onProgress = [&](const TransferProgress& p) {
    // Change the file once its copy has begun (in a join: once piece 1 is being read).
    if (done || p.done == p.total || (c.op == Op::Join && p.pieceNo != 1)) return;
    done = true;
    if (c.grow) {
      const int fd = ::open(changed.c_str(), O_WRONLY | O_APPEND);
      EXPECT_EQ(::write(fd, "more", 4), 4);
      ::close(fd);
    } else {
      EXPECT_EQ(::truncate(changed.c_str(), 6000), 0);
    }
  };
  engine.options = options;
  Snapshot before = dir.Snapshot();
  const std::string error =
      (c.op == Op::Split ? engine.Split(args[0], args[1]) : engine.Join(args[0], args[1]))
          .errorText;
  ASSERT_TRUE(done) << "the copy never reported progress";
  EXPECT_EQ(error, "I/O error 5.");
  EXPECT_TRUE(notices.messages.empty());
  EXPECT_TRUE(engine.AllClosed());
  // Everything as it was, but for the change the test made.
  FolderSnapshot::Entry& changedEntry = before[PathRules::FileName(changed)];
  changedEntry = FolderSnapshot::Entry::Of(TestDir::Read(changed), changedEntry.mode);
  EXPECT_EQ(dir.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangingInput,
    ::testing::Values(
        Changing{"SplitSourceShrinks", Op::Split, false, CopyOptions::Path::Auto},
        Changing{"SplitSourceGrows", Op::Split, true, CopyOptions::Path::Auto},
        Changing{"SplitSourceShrinksReadWrite", Op::Split, false, CopyOptions::Path::ReadWrite},
        Changing{"SplitSourceGrowsReadWrite", Op::Split, true, CopyOptions::Path::ReadWrite},
        Changing{"JoinPieceShrinks", Op::Join, false, CopyOptions::Path::Auto},
        Changing{"JoinPieceGrows", Op::Join, true, CopyOptions::Path::Auto}),
    [](const ::testing::TestParamInfo<Changing>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesmarin
