// What the user reads when something fails: the error box's texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "TestDir.h"
#include "engine/api/ErrorText.h"
#include "engine/sys/IoError.h"

namespace tesmarin {
namespace {

// Checks error wording at two levels. The errno rows build an IoError on a path and pass its
// message through ErrorText::WithPeriod, while the box rows wrap an EngineError in an exception
// pointer and let ErrorText::Of produce the finished text. Both tables compare whole strings, so a
// changed word or stop fails a row.
struct ErrnoCase {
  int err;
  const char* text;
};

void PrintTo(const ErrnoCase& c, std::ostream* os) {
  *os << "errno " << c.err;
}

class ErrnoText : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoText, MapsToTheClassicWording) {
  // The folder must exist though film.avi is never created: with ENOENT, a missing folder would
  // give "Invalid filename." instead.
  testing::TestDir dir;
  EXPECT_EQ(ErrorText::WithPeriod(IoError(GetParam().err, dir / "film.avi").what()),
            GetParam().text);
}

// A function builds the rows because an #ifdef inside a macro's arguments is not portable. EIO and
// EFBIG stand for errnos without wording of their own, which show their number.
std::vector<ErrnoCase> ErrnoCases() {
  std::vector<ErrnoCase> cases{
      ErrnoCase{ENOENT, "File not found."}, ErrnoCase{ENOTDIR, "Invalid filename."},
      ErrnoCase{ENAMETOOLONG, "Invalid filename."}, ErrnoCase{EMFILE, "Too many open files."},
      ErrnoCase{ENFILE, "Too many open files."}, ErrnoCase{EACCES, "File access denied."},
      ErrnoCase{EPERM, "File access denied."}, ErrnoCase{EROFS, "File access denied."},
      ErrnoCase{EISDIR, "File access denied."}, ErrnoCase{ENOSPC, "Disk full."},
      ErrnoCase{EIO, "I/O error 5."}, ErrnoCase{EFBIG, "I/O error 27."}};
#ifdef EDQUOT  // Windows has no quotas of this kind
  cases.push_back(ErrnoCase{EDQUOT, "Disk full."});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrnoText, ::testing::ValuesIn(ErrnoCases()));

// One errno, two texts: ENOENT blames the name when the folder is missing, but a bare name without
// a folder part still reads as a missing file.
TEST(ErrnoTextMissingFolder, IsAnInvalidName) {
  testing::TestDir dir;
  EXPECT_EQ(ErrorText::WithPeriod(IoError(ENOENT, dir / "no/such/film.avi").what()),
            "Invalid filename.");
  EXPECT_EQ(ErrorText::WithPeriod(IoError(ENOENT, "film-that-is-not-here.avi").what()),
            "File not found.");
}

struct BoxCase {
  const char* message;
  const char* shown;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << "\"" << c.message << "\"";
}

class ErrorBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBox, AddsThePeriodUnlessThereIsAlreadyAStop) {
  EXPECT_EQ(ErrorText::Of(std::make_exception_ptr(EngineError(GetParam().message))),
            GetParam().shown);
}

// Empty text stays empty, and a closing bracket, hyphen or space counts as a stop, but a slash
// does not. The Chinese rows all end in a multi-byte UTF-8 character, yet only the full-width
// stops go without an added period, so a non-ASCII last byte cannot decide it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBox,
    ::testing::Values(BoxCase{"", ""}, BoxCase{"Disk full", "Disk full."},
                      BoxCase{"done.", "done."}, BoxCase{"what!", "what!"}, BoxCase{"(x)", "(x)"},
                      BoxCase{"a-", "a-"}, BoxCase{"a/", "a/."}, BoxCase{"a ", "a "},
                      BoxCase{"错误", "错误."}, BoxCase{"不能覆盖！", "不能覆盖！"},
                      BoxCase{"不能覆盖。", "不能覆盖。"}, BoxCase{"'x' value", "'x' value."}));

}  // namespace
}  // namespace tesmarin
