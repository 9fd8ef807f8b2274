// Sets that arrived damaged: a piece cut short, grown, lost or with a byte changed, and a
// checksum list that is itself damaged. A join never calls such a set a success: it is
// refused before anything is written, naming the piece, or asked about where the set may
// only lack its empty last piece. `verify` says the same, piece by piece.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "EngineRunner.h"
#include "NamedRow.h"
#include "TestDir.h"
#include "engine/api/Texts.h"

namespace tesmarin {
namespace {

using testing::CliProcess;
using testing::EngineRunner;
using testing::TestDir;

constexpr std::uint64_t kDamagedSourceBytes =
    10000;  // at 1 KB: nine full pieces and one of 784 bytes

std::string Piece(int k) {
  return "s.bin.dp" + std::to_string(k);
}
const std::string kList = "s.bin.dp.sha256";

void Append(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "ab");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void FlipByte(const std::string& path, long at) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  std::fseek(f, at, SEEK_SET);
  const int c = std::fgetc(f);
  std::fseek(f, at, SEEK_SET);
  std::fputc(c ^ 0x20, f);
  std::fclose(f);
}

// The list with its line for piece k replaced by line (or removed, for "").
void EditList(const TestDir& dir, int k, const std::string& line) {
  std::string text = TestDir::Read(dir / kList);
  const std::size_t at = text.find("  " + Piece(k) + "\n") - 64;
  const std::size_t end = text.find('\n', at) + 1;
  text.replace(at, end - at, line);
  dir.WriteText(kList, text);
}

struct Damage {
  const char* name;
  bool listed;  // split with --checksum
  std::function<void(const TestDir&)> damage;
  const char* chosen = "s.bin.dp0";
  // What the join says: the refusal, or the question (answered No, then Yes).
  std::string refusal = "";
  std::string question = "";
};

TESMARIN_ROW_PRINTS_ITS_NAME(Damage);

class DamagedSet : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSet, IsNeverJoinedAsWhole) {
  const Damage& c = GetParam();
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", kDamagedSourceBytes);
  EngineRunner engine;
  ASSERT_EQ(engine.Split(source, "1", "", c.listed).kind, Outcome::Kind::Done);
  ASSERT_EQ(access((dir / kList).c_str(), F_OK) == 0, c.listed);
  ::unlink(source.c_str());
  c.damage(dir);
  const auto before = dir.Snapshot();

  EngineRunner join;
  join.notices.answer = false;
  const Outcome outcome = join.Join(dir / c.chosen, dir / "out.bin");
  if (!c.question.empty()) {
    EXPECT_EQ(join.notices.questions, std::vector<std::string>{c.question});
    EXPECT_EQ(outcome.kind, Outcome::Kind::Declined);
    EXPECT_TRUE(join.notices.messages.empty());
    EXPECT_EQ(dir.Snapshot(), before);
    // Yes joins what is there, at the user's word.
    join.notices.answer = true;
    EXPECT_EQ(join.Join(dir / c.chosen, dir / "out.bin").kind, Outcome::Kind::Done);
  } else if (!c.refusal.empty()) {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Refused) << outcome.errorText;
    EXPECT_EQ(join.notices.messages, std::vector<std::string>{c.refusal});
    EXPECT_TRUE(join.notices.questions.empty());
    EXPECT_EQ(dir.Snapshot(), before) << "a refused join wrote something";
  } else {
    // Nothing to tell it by: without a list, a changed byte joins.
    EXPECT_EQ(outcome.kind, Outcome::Kind::Done);
  }
}

const auto kNothing = [](const TestDir&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSet,
    ::testing::Values(
        Damage{"Truncated", false,
               [](const TestDir& d) { ASSERT_EQ(truncate((d / Piece(3)).c_str(), 500), 0); },
               "s.bin.dp0", texts::PieceTruncated(Piece(3))},
        Damage{"Overgrown", false, [](const TestDir& d) { Append(d / Piece(4), "100 bytes?"); },
               "s.bin.dp0", texts::PieceOvergrown(Piece(4))},
        Damage{"LastOvergrown", false,
               [](const TestDir& d) { Append(d / Piece(9), std::string(300, 'x')); }, "s.bin.dp0",
               texts::PieceOvergrown(Piece(9))},
        Damage{"EmptyHeaderPiece", false,
               [](const TestDir& d) { ASSERT_EQ(truncate((d / Piece(0)).c_str(), 0), 0); },
               "s.bin.dp0", texts::PieceTruncated(Piece(0))},
        Damage{"MissingMiddle", false, [](const TestDir& d) { unlink((d / Piece(5)).c_str()); },
               "s.bin.dp0", texts::PieceMissing(Piece(5))},
        Damage{"MissingHeaderPiece", false,
               [](const TestDir& d) { unlink((d / Piece(0)).c_str()); }, "s.bin.dp1",
               texts::PieceMissing(Piece(0))},
        // Nine pieces of 1 KB: a short tenth was lost, or only an empty one.
        Damage{"MissingLast", false, [](const TestDir& d) { unlink((d / Piece(9)).c_str()); },
               "s.bin.dp0", "", texts::LastMayBeMissing(Piece(9), 9 * 1024)},
        Damage{"FlippedByteWithoutList", false,
               [](const TestDir& d) { FlipByte(d / Piece(2), 7); }},
        Damage{"FlippedByte", true, [](const TestDir& d) { FlipByte(d / Piece(2), 7); },
               "s.bin.dp0", texts::PieceDamaged(Piece(2))},
        // With a list the number of pieces is known: no question, the piece is missing.
        Damage{"MissingLastWithList", true,
               [](const TestDir& d) { unlink((d / Piece(9)).c_str()); }, "s.bin.dp0",
               texts::PieceMissing(Piece(9))},
        Damage{"TruncatedWithList", true,
               [](const TestDir& d) { ASSERT_EQ(truncate((d / Piece(3)).c_str(), 500), 0); },
               "s.bin.dp0", texts::PieceTruncated(Piece(3))},
        Damage{"ListDigestChanged", true,
               [](const TestDir& d) {
                 std::string text = TestDir::Read(d / kList);
                 char& digit = text[text.find("  " + Piece(3)) - 5];
                 digit = digit == '0' ? '1' : '0';
                 d.WriteText(kList, text);
               },
               "s.bin.dp0", texts::PieceDamaged(Piece(3))},
        Damage{"ListLineMalformed", true,
               [](const TestDir& d) { EditList(d, 2, "not a checksum line\n"); }, "s.bin.dp0",
               texts::ListBadLine(kList, 3)},
        Damage{"ListLineMissing", true, [](const TestDir& d) { EditList(d, 4, ""); }, "s.bin.dp0",
               texts::ListLacks(kList, Piece(4))},
        Damage{"ListLastLineMissing", true, [](const TestDir& d) { EditList(d, 9, ""); },
               "s.bin.dp0", texts::ListLacks(kList, Piece(9))},
        Damage{"ListEmpty", true, [](const TestDir& d) { d.WriteText(kList, ""); }, "s.bin.dp0",
               texts::ListEmpty(kList)},
        Damage{"ListForeignName", true,
               [](const TestDir& d) { EditList(d, 1, std::string(64, 'a') + "  other.bin.dp1\n"); },
               "s.bin.dp0", texts::ListBadLine(kList, 2)}),
    testing::RowName());

// A whole set joins as before; with its list, the message says that every piece matched.
TEST(WholeSet, JoinsAndSaysWhetherItWasVerified) {
  for (const bool listed : {false, true}) {
    TestDir dir;
    const std::string source = dir.MakeFile("s.bin", kDamagedSourceBytes);
    EngineRunner engine;
    ASSERT_EQ(engine.Split(source, "1", "", listed).kind, Outcome::Kind::Done);
    ASSERT_EQ(engine.Join(dir / "s.bin.dp0", dir / "out.bin").kind, Outcome::Kind::Done);
    EXPECT_EQ(engine.notices.messages.back(), listed ? texts::kJoinVerified : texts::kJoinDone);
    EXPECT_TRUE(TestDir::SameBytes(dir / "out.bin", source));
  }
}

// Anyone can check a set with sha256sum and no copy of this program, whatever its name.
TEST(ChecksumList, IsAcceptedBySha256sum) {
  for (const std::string name : {"s.bin", "影 片 film.avi", "back\\slash.bin"}) {
    SCOPED_TRACE(name);
    TestDir dir;
    const std::string source = dir.MakeFile(name, 3 * 1024);  // ends in an empty piece
    EngineRunner engine;
    ASSERT_EQ(engine.Split(source, "1", "", true).kind, Outcome::Kind::Done);
    const std::string check =
        "cd '" + dir.Path() + "' && sha256sum --quiet --strict -c '" + name + ".dp.sha256'";
    EXPECT_EQ(std::system(check.c_str()), 0);
    // A split without the list takes a stale one away: it no longer describes the set.
    ASSERT_EQ(engine.Split(source, "2").kind, Outcome::Kind::Done);
    EXPECT_NE(access((source + ".dp.sha256").c_str(), F_OK), 0);
  }
}

// verify: a line per piece (name, length, what was found), then the verdict; exit 0 only
// for a whole set. The verdict on a set that is not whole goes to standard error, as any
// refusal does. --porcelain says the same in the words scripts match, and no verdict.
struct VerifyCase {
  const char* name;
  bool listed;
  std::function<void(const TestDir&)> damage;
  int status;
  std::string lines;      // the table in words, on standard output
  std::string porcelain;  // the table of --porcelain
  std::string verdict;
};

TESMARIN_ROW_PRINTS_ITS_NAME(VerifyCase);

class Verify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, ListsEachPieceAndGivesAVerdict) {
  const VerifyCase& c = GetParam();
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", 2500);  // 1024, 1024, 452
  EngineRunner engine;
  ASSERT_EQ(engine.Split(source, "1", "", c.listed).kind, Outcome::Kind::Done);
  c.damage(dir);
  const auto before = dir.Snapshot();
  const bool whole = c.status == 0;
  for (const bool porcelain : {false, true}) {
    SCOPED_TRACE(porcelain ? "--porcelain" : "in words");
    std::vector<std::string> args{"verify", "s.bin.dp0"};
    if (porcelain) args.push_back("--porcelain");
    const CliProcess::Result r = CliProcess::Run(args, dir.Path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, porcelain ? c.porcelain : c.lines + (whole ? c.verdict + "\n" : ""));
    EXPECT_EQ(r.err, whole ? "" : CliProcess::Refusal(c.verdict));
  }
  EXPECT_EQ(dir.Snapshot(), before) << "verify wrote something";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Verify,
    ::testing::Values(
        VerifyCase{"Whole", false, kNothing, 0,
                   "s.bin.dp0\t1024\t完好\ns.bin.dp1\t1024\t完好\ns.bin.dp2\t452\t完好\n",
                   "s.bin.dp0\t1024\tok\ns.bin.dp1\t1024\tok\ns.bin.dp2\t452\tok\n",
                   texts::kSetWhole},
        VerifyCase{
            "WholeAndVerified", true, kNothing, 0,
            "s.bin.dp0\t1024\t校验一致\ns.bin.dp1\t1024\t校验一致\ns.bin.dp2\t452\t校验一致\n",
            "s.bin.dp0\t1024\tok\ns.bin.dp1\t1024\tok\ns.bin.dp2\t452\tok\n", texts::kSetVerified},
        VerifyCase{"Damaged", true, [](const TestDir& d) { FlipByte(d / Piece(1), 0); }, 1,
                   "s.bin.dp0\t1024\t校验一致\ns.bin.dp1\t1024\t已损坏\ns.bin.dp2\t452\t校验一致\n",
                   "s.bin.dp0\t1024\tok\ns.bin.dp1\t1024\tdamaged\ns.bin.dp2\t452\tok\n",
                   texts::PieceDamaged(Piece(1))},
        VerifyCase{"Truncated", false,
                   [](const TestDir& d) { ASSERT_EQ(truncate((d / Piece(1)).c_str(), 10), 0); }, 1,
                   "s.bin.dp0\t1024\t完好\ns.bin.dp1\t10\t不完整\ns.bin.dp2\t452\t完好\n",
                   "s.bin.dp0\t1024\tok\ns.bin.dp1\t10\ttruncated\ns.bin.dp2\t452\tok\n",
                   texts::PieceTruncated(Piece(1))},
        VerifyCase{"Overgrown", false,
                   [](const TestDir& d) { ASSERT_EQ(truncate((d / Piece(2)).c_str(), 2000), 0); },
                   1, "s.bin.dp0\t1024\t完好\ns.bin.dp1\t1024\t完好\ns.bin.dp2\t2000\t过长\n",
                   "s.bin.dp0\t1024\tok\ns.bin.dp1\t1024\tok\ns.bin.dp2\t2000\tovergrown\n",
                   texts::PieceOvergrown(Piece(2))},
        VerifyCase{"MissingMiddle", true, [](const TestDir& d) { unlink((d / Piece(1)).c_str()); },
                   1, "s.bin.dp0\t1024\t校验一致\ns.bin.dp1\t0\t缺失\ns.bin.dp2\t452\t校验一致\n",
                   "s.bin.dp0\t1024\tok\ns.bin.dp1\t0\tmissing\ns.bin.dp2\t452\tok\n",
                   texts::PieceMissing(Piece(1))},
        VerifyCase{"MissingLast", false, [](const TestDir& d) { unlink((d / Piece(2)).c_str()); },
                   1, "s.bin.dp0\t1024\t完好\ns.bin.dp1\t1024\t完好\n",
                   "s.bin.dp0\t1024\tok\ns.bin.dp1\t1024\tok\n", texts::MayBeMissing(Piece(2))}),
    testing::RowName());

// A check of a set with its list hashes the pieces side by side, and keeps a few of them
// open at a time, however many there are: 5,000 pieces under the common desktop limit of
// 1,024 open files, as a join of the same set does.
TEST(ManyPieces, AreCheckedAndJoinedUnderADescriptorLimit) {
  TestDir dir;
  const std::string source = dir.MakeFile("s.bin", 5000 * 1024 - 1);
  EngineRunner engine;
  ASSERT_EQ(engine.Split(source, "1", "", true).kind, Outcome::Kind::Done);
  ::unlink(source.c_str());
  const std::vector<std::string> limited = {"sh", "-c", "ulimit -n 1024 && exec \"$0\" \"$@\""};

  const CliProcess::Result verify = CliProcess::Run({"verify", "s.bin.dp0"}, dir.Path(), limited);
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.err, "");
  EXPECT_TRUE(verify.out.ends_with("s.bin.dp4999\t1023\t校验一致\n" +
                                   std::string(texts::kSetVerified) + "\n"))
      << verify.out.substr(verify.out.size() - std::min<std::size_t>(verify.out.size(), 200));

  const CliProcess::Result join =
      CliProcess::Run({"join", "s.bin.dp0", "joined"}, dir.Path(), limited);
  EXPECT_EQ(join.status, 0) << join.err;
  EXPECT_EQ(join.out, std::string(texts::kJoinVerified) + "\n");
  EXPECT_EQ(TestDir::SizeOf(dir / "joined"), 5000u * 1024 - 1);
}

}  // namespace
}  // namespace tesmarin
