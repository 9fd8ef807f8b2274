// What the user reads when something fails: the error box's texts and the size field's
// conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "TestDir.h"
#include "engine/api/ErrorText.h"
#include "engine/set/ConvertError.h"
#include "engine/set/SizeText.h"
#include "engine/sys/IoError.h"

namespace tesmarin {
namespace {

struct ErrnoCase {
  int err;
  const char* text;
};

void PrintTo(const ErrnoCase& c, std::ostream* os) {
  *os << "errno " << c.err;
}

class ErrnoText : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoText, MapsToTheClassicWording) {
  testing::TestDir dir;
  EXPECT_EQ(ErrorText::WithPeriod(IoError(GetParam().err, dir / "film.avi").what()),
            GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrnoText,
    ::testing::Values(
        ErrnoCase{ENOENT, "File not found."}, ErrnoCase{ENOTDIR, "Invalid filename."},
        ErrnoCase{ENAMETOOLONG, "Invalid filename."}, ErrnoCase{EMFILE, "Too many open files."},
        ErrnoCase{ENFILE, "Too many open files."}, ErrnoCase{EACCES, "File access denied."},
        ErrnoCase{EPERM, "File access denied."}, ErrnoCase{EROFS, "File access denied."},
        ErrnoCase{EISDIR, "File access denied."}, ErrnoCase{ENOSPC, "Disk full."},
        ErrnoCase{EDQUOT, "Disk full."}, ErrnoCase{EIO, "I/O error 5."},
        ErrnoCase{EFBIG, "I/O error 27."}));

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

INSTANTIATE_TEST_SUITE_P(Cases, ErrorBox,
                         ::testing::Values(BoxCase{"", ""}, BoxCase{"Disk full", "Disk full."},
                                           BoxCase{"done.", "done."}, BoxCase{"what!", "what!"},
                                           BoxCase{"(x)", "(x)"}, BoxCase{"a-", "a-"},
                                           BoxCase{"a/", "a/."}, BoxCase{"a ", "a "},
                                           BoxCase{"错误", "错误."},
                                           BoxCase{"'x' value", "'x' value."}));

struct SizeCase {
  const char* text;
  bool valid;
  std::int32_t value;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << "\"" << c.text << "\"";
}

class SizeConversion : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeConversion, FollowsTheIntegerRules) {
  const SizeCase& c = GetParam();
  if (c.valid) {
    EXPECT_EQ(SizeText::ToInt32(c.text), c.value);
  } else {
    try {
      SizeText::ToInt32(c.text);
      ADD_FAILURE() << "'" << c.text << "' was taken";
    } catch (const ConvertError& e) {
      EXPECT_EQ(ErrorText::WithPeriod(e.what()),
                "'" + std::string(c.text) + "' is not a valid integer value.");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeConversion,
    ::testing::Values(
        SizeCase{"12", true, 12}, SizeCase{"0012", true, 12}, SizeCase{"  12", true, 12},
        SizeCase{"+12", true, 12}, SizeCase{"-12", true, -12}, SizeCase{"$1A", true, 26},
        SizeCase{"x1a", true, 26}, SizeCase{"X1A", true, 26}, SizeCase{"0x1A", true, 26},
        SizeCase{"0X1a", true, 26}, SizeCase{"-$10", true, -16},
        SizeCase{"2147483647", true, 2147483647}, SizeCase{"-2147483648", true, INT32_MIN},
        SizeCase{"$7FFFFFFF", true, 2147483647}, SizeCase{"-$80000000", true, INT32_MIN},
        SizeCase{"2147483648", false, 0}, SizeCase{"-2147483649", false, 0},
        SizeCase{"$80000000", false, 0}, SizeCase{"99999999999999999999", false, 0},
        SizeCase{"12 ", false, 0}, SizeCase{"1 2", false, 0}, SizeCase{"\t12", false, 0},
        SizeCase{" ", false, 0}, SizeCase{"+", false, 0}, SizeCase{"-", false, 0},
        SizeCase{"$", false, 0}, SizeCase{"0x", false, 0}, SizeCase{"+-1", false, 0},
        SizeCase{"1e3", false, 0}, SizeCase{"12KB", false, 0}, SizeCase{"$G", false, 0},
        SizeCase{"１２", false, 0}));

}  // namespace
}  // namespace tesmarin
