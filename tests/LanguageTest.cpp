// tesmarin-cli in the user's language: English where the locale or LANGUAGE asks for it and
// the catalogue built beside the program has it, the Chinese texts everywhere else.
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliProcess.h"
#include "NamedRow.h"
#include "TestDir.h"
#include "engine/api/Texts.h"

namespace tesmarin {
namespace {

using testing::CliProcess;
using testing::TestDir;

// The variables that choose the language, as a user's session may set them; the rest of
// them are unset, whatever CTest gave the test.
struct Environment {
  const char* name;
  std::vector<std::pair<const char*, const char*>> set;
  bool english;
  const char* needsLocale;  // a locale that must be generated on the machine, or nullptr
};

const Environment kEnvironments[] = {
    {"EnglishLocale", {{"LANG", "en_US.UTF-8"}}, true, "en_US.UTF-8"},
    {"EnglishMessagesOnly",
     {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}},
     true,
     "en_US.UTF-8"},
    // LANGUAGE is obeyed in any locale but plain C, as in every GNU program.
    {"LanguageEnInCUtf8", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}, true, nullptr},
    {"LanguageEnFirst", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en:zh_CN"}}, true, "en_US.UTF-8"},
    // Chinese first in the list, as a Chinese desktop may set it, English after it.
    {"LanguageZhCnFirst", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}, false,
     "en_US.UTF-8"},
    {"LanguageZhTwFirst", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "zh_TW:en"}}, false, nullptr},
    {"CLocale", {{"LANG", "C.UTF-8"}}, false, nullptr},
    {"PlainCIgnoresLanguage", {{"LC_ALL", "C"}, {"LANGUAGE", "en"}}, false, nullptr},
    // No catalogue for Chinese: the source texts, whether the locale is generated or not.
    {"ChineseLocale", {{"LANG", "zh_CN.UTF-8"}}, false, nullptr},
};

// One message of the command line, made to appear in a small set: a refusal, a success,
// the question about a last piece that may be missing, verify's summary, a list of names
// (", " between them in English), --help.
struct Message {
  const char* name;
  std::vector<std::string> args;
  bool onTerminal;  // the question is asked on a terminal only
  std::string english;
  std::string chinese;
};

const Message kMessages[] = {
    {"Refusal",
     {"split", "missing.avi", "1"},
     false,
     "tesmarin-cli: missing.avi: File not found!\n",
     CliProcess::Refusal(texts::kFileNotFound, "missing.avi")},
    {"Success",
     {"split", "film.avi", "1"},
     false,
     "Split succeeded!\n",
     std::string(texts::kSplitDone) + "\n"},
    {"LastPieceQuestion",
     {"join", "even.bin.dp0", "out.bin"},
     true,
     "Piece “even.bin.dp2” may be lost. If the original file was exactly 2,048 bytes, the set can "
     "be joined; otherwise, please find the piece first. Join anyway? [y/N] ",
     texts::LastMayBeMissing("even.bin.dp2", 2048) + " [y/N] "},
    {"VerifySummary",
     {"verify", "set.bin.dp0"},
     false,
     "set.bin.dp0\t1024\tfine\nset.bin.dp1\t10\tfine\nAll pieces are complete!\n",
     "set.bin.dp0\t1024\t完好\nset.bin.dp1\t10\t完好\n" + std::string(texts::kSetWhole) + "\n"},
    {"NameList",
     {"join", "rec.bin.dp2", "out.bin"},
     false,
     "Join succeeded!\nRebuilt rec.bin.dp0, rec.bin.dp1 from the recovery pieces!\n",
     std::string(texts::kJoinDone) + "\n" + texts::PiecesRebuilt("rec.bin.dp0、rec.bin.dp1") +
         "\n"},
    {"HelpFirstLine",
     {"--help"},
     false,
     "usage: tesmarin-cli split FILE SIZE [--into DIR] [--checksum] [--preserve]\n",
     "usage: tesmarin-cli split FILE SIZE [--into DIR] [--checksum] [--preserve]\n"},
};

TESMARIN_ROW_PRINTS_ITS_NAME(Message);
TESMARIN_ROW_PRINTS_ITS_NAME(Environment);

class CliLanguage : public ::testing::TestWithParam<std::tuple<Message, Environment>> {
 protected:
  void SetUp() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
      if (const char* value = getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(CliLanguage, SpeaksTheLanguageTheEnvironmentAsksFor) {
  const auto& [message, environment] = GetParam();
  if (environment.needsLocale != nullptr) {
    locale_t generated = newlocale(LC_ALL_MASK, environment.needsLocale, locale_t(0));
    if (generated == locale_t(0))
      GTEST_SKIP() << "the locale " << environment.needsLocale
                   << " is not generated on this machine (make deps generates it)";
    freelocale(generated);
  }
  for (const auto& [name, value] : environment.set) setenv(name, value, 1);

  TestDir dir;
  dir.MakeFile("film.avi", 3000);
  dir.MakeFile("set.bin.dp0", 1024, 1);
  dir.MakeFile("set.bin.dp1", 10, 2);
  // A last piece as long as the first: the set may have lost one more.
  dir.MakeFile("even.bin.dp0", 1024, 1);
  dir.MakeFile("even.bin.dp1", 1024, 2);
  // A set that lost two pieces its recovery pieces rebuild.
  dir.MakeFile("rec.bin", 2500);
  ASSERT_EQ(CliProcess::Run({"split", "rec.bin", "1", "--recovery", "2"}, dir.Path()).status, 0);
  ASSERT_EQ(unlink((dir / "rec.bin.dp0").c_str()), 0);
  ASSERT_EQ(unlink((dir / "rec.bin.dp1").c_str()), 0);

  const std::string& expected = environment.english ? message.english : message.chinese;
  std::string shown;
  if (message.onTerminal) {
    // Answered No, once the question stands there with its prompt.
    shown = CliProcess::RunOnTerminal(message.args, dir.Path(), {{"[y/N] ", "n\n"}}).out;
  } else {
    // What it says, on standard output and on standard error.
    const CliProcess::Result r = CliProcess::Run(message.args, dir.Path());
    shown = r.out + r.err;
  }
  if (message.args.front() == "--help") shown = shown.substr(0, shown.find('\n') + 1);
  if (message.onTerminal) {
    EXPECT_NE(shown.find(expected), std::string::npos) << "expected:\n"
                                                       << expected << "\nshown:\n"
                                                       << shown;
  } else {
    EXPECT_EQ(shown, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliLanguage,
                         ::testing::Combine(::testing::ValuesIn(kMessages),
                                            ::testing::ValuesIn(kEnvironments)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tesmarin
