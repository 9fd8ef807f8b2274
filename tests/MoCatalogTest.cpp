// The program's own reader of compiled catalogues, for systems without gettext: it finds
// what gettext finds in the catalogue the build compiled, reads the plural formulas of
// the languages gettext knows, and takes no file for a catalogue that its bytes do not
// bear out; and the choice of a catalogue where the program makes it itself.
#include "engine/api/MoCatalog.h"

#ifdef _WIN32
#include <stdlib.h>
#else
#include <libintl.h>
#include <locale.h>
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include "ChildRun.h"
#include "CliProcess.h"
#endif
#include "engine/sys/Catalog.h"

namespace tesmarin {
namespace {

#ifndef _WIN32
using testing::ChildRun;
using testing::CliProcess;

// The folder is worked out from the path of the command-line program under test, so the parser and
// gettext are both pointed at the same catalogue, wherever the build put it.
std::string BuiltLocale() {
  return std::filesystem::path(CliProcess::Program()).parent_path() / "locale";
}

// Binary mode keeps every byte as it is: the offsets inside a catalogue count bytes, and a
// translated line end would shift them. A file that cannot be opened gives an empty text, which
// Parse refuses, so the caller's assertion then shows the path.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The catalogue is parsed here, and the child looks up each of its originals both ways. What comes
// back is a list of the texts on which the two disagree, so one run names all of them instead of
// stopping at the first.
TEST(MoCatalog, FindsWhatGettextFindsInTheBuiltCatalogue) {
  const std::string mo = BuiltLocale() + "/en/LC_MESSAGES/tesmarin-cli.mo";
  const auto catalogue = MoCatalog::Parse(FileText(mo));
  ASSERT_TRUE(catalogue) << mo;
  EXPECT_EQ(catalogue->HeaderField("Language"), "en");
  // Without a lower bound, a parser that listed no originals would pass: the loop below would have
  // nothing to compare.
  EXPECT_GT(catalogue->Originals().size(), 20u);
  // gettext itself, in a child whose locale and domain are its own.
  const std::string differences = ChildRun::Run(
      [] {
        // LANGUAGE picks the catalogue, but gettext ignores it in the plain C locale; hence
        // C.UTF-8, which is not tied to a language of its own.
        setenv("LANGUAGE", "en", 1);
        return std::setlocale(LC_ALL, "C.UTF-8") ? "" : "no C.UTF-8 locale";
      },
      [&] {
        ::bindtextdomain("tesmarin-cli", BuiltLocale().c_str());
        ::bind_textdomain_codeset("tesmarin-cli", "UTF-8");
        ::textdomain("tesmarin-cli");
        std::string problems;
        for (const std::string_view original : catalogue->Originals()) {
          // The empty original is the key of the header, not a text of the program.
          if (original.empty()) continue;
          const std::string key(original);
          // A plural entry's key holds both forms with a NUL between them: "piece\0pieces" has its
          // NUL at 5, which gives "piece" and "pieces". A key without a NUL is a plain text.
          const std::size_t nul = key.find('\0');
          if (nul == std::string::npos) {
            // A null from Find stands for the original itself, since that is what gettext returns
            // for a text it cannot translate.
            const char* ours = catalogue->Find(key);
            if (std::string(ours ? ours : key.c_str()) != ::gettext(key.c_str()))
              problems += "[" + key + "] ";
            continue;
          }
          const std::string singular = key.substr(0, nul), plural = key.substr(nul + 1);
          for (const unsigned long n : {0ul, 1ul, 2ul, 5ul, 21ul}) {
            const char* ours = catalogue->FindPlural(singular, n);
            const char* theirs = ::ngettext(singular.c_str(), plural.c_str(), n);
            // Unlike above, a null counts as a difference here, as the entry is known to exist. It
            // is tested first because a std::string must not be built from null.
            if (!ours || std::string(ours) != theirs)
              problems += "[" + singular + " n=" + std::to_string(n) + "] ";
          }
        }
        return problems;
      });
  EXPECT_EQ(differences, "");
}
#endif

struct FormulaCase {
  const char* name;
  const char* formula;
  std::vector<unsigned long> forms;  // for n = 0, 1, 2, ... in turn; empty: not a formula
};

// GoogleTest finds this through the argument's namespace and prints the row's name in place of its
// raw bytes.
void PrintTo(const FormulaCase& c, std::ostream* os) {
  *os << c.name;
}

class PluralFormula : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(PluralFormula, ChoosesTheFormAsCWouldComputeIt) {
  const FormulaCase& c = GetParam();
  const auto formula = MoCatalog::ReadFormula(c.formula);
  if (c.forms.empty()) {
    EXPECT_EQ(formula, nullptr);
    return;
  }
  // Fatal, because the loop dereferences the formula.
  ASSERT_NE(formula, nullptr);
  // The index is the n that is put in. In NotAndArithmetic, n = 1 gives !(0) = 1 plus 1*2/2%5 = 1,
  // so 2; n = 5 gives !(4) = 0 plus 5*2/2%5 = 0, so 0. A wrong precedence or grouping changes
  // these results.
  for (unsigned long n = 0; n < c.forms.size(); ++n)
    EXPECT_EQ(MoCatalog::Evaluate(*formula, n), c.forms[n]) << "n = " << n;
}

// Values for n = 0 … 25 of the formulas gettext's manual gives for these languages.
INSTANTIATE_TEST_SUITE_P(
    Languages, PluralFormula,
    ::testing::Values(
        FormulaCase{"Chinese", "0", {0, 0, 0, 0}},
        FormulaCase{"English", "(n != 1)", {1, 0, 1, 1, 1}},
        FormulaCase{"French", "n>1", {0, 0, 1, 1}},
        FormulaCase{"Russian",
                    "(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) "
                    "? 1 : 2)",
                    {2, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 1, 1, 2}},
        FormulaCase{"Polish",
                    "(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)",
                    {2, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2}},
        FormulaCase{"Arabic",
                    "(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 "
                    ": 5)",
                    {0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4}},
        FormulaCase{"NotAndArithmetic", "!(n - 1) + n * 2 / 2 % 5", {0, 2, 2, 3, 4, 0}},
        FormulaCase{"Unclosed", "(n != 1", {}},
        FormulaCase{"TrailingWords", "n != 1 or so", {}},
        FormulaCase{"OtherVariable", "m != 1", {}},
        FormulaCase{"Empty", "", {}},
        FormulaCase{"HalfChoice", "n ? 1", {}},
        FormulaCase{"DeepNesting", "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
                                   "((((((((((n))))))))))))))))))))))))))))))))))))))))))))))))))))"
                                   "))))))))))))))))))))))",
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A catalogue of one plural entry and a header, laid out as msgfmt does.
std::string SmallCatalogue(std::uint32_t count, std::uint32_t stringOffsetBias = 0) {
  const std::string header = "Language: xx\nPlural-Forms: nplurals=2; plural=n != 1;\n";
  // The lengths are spelled out (5+1+6 and 2+1+5) because a string built from the bare literal
  // would end at the first NUL.
  const std::string original = std::string("piece\0pieces", 12), translation =
                                                                      std::string("P1\0Pmany", 8);
  // A header of 28 bytes, then two tables of two rows, 8 bytes a row: the strings start at byte
  // 60. Words not set below stay zero.
  std::string bytes(28 + 2 * 16, '\0');
  const auto put = [&bytes](std::size_t at, std::uint32_t w) { std::memcpy(&bytes[at], &w, 4); };
  put(0, 0x950412de);
  // The count is written as given, while the tables hold two rows whatever it says. With
  // 0x40000000 rows of 8 bytes, a table size reckoned in 32 bits would wrap to 0 and seem to fit.
  put(8, count);
  put(12, 28);
  put(16, 28 + 16);
  // A row is the length without the closing NUL, then the offset. The offset is the size of the
  // file so far, so it has to be taken before the string is appended: the empty string lies at 60,
  // the original at 61, the header at 74, the translation at 129.
  const auto add = [&](std::size_t row, const std::string& s) {
    put(row, static_cast<std::uint32_t>(s.size()));
    put(row + 4, static_cast<std::uint32_t>(bytes.size()) + stringOffsetBias);
    bytes += s;
    bytes += '\0';
  };
  // Row i of the second table translates row i of the first, and the originals stand in sorted
  // order, the empty one first.
  add(28, "");
  add(36, original);
  add(44, header);
  add(52, translation);
  return bytes;
}

TEST(MoCatalog, ReadsPluralsAndRefusesWhatItsBytesDoNotHold) {
  const auto whole = MoCatalog::Parse(SmallCatalogue(2));
  ASSERT_TRUE(whole);
  // The header's formula n != 1 gives form 0 for 1 and form 1 for 7, the string after the NUL.
  EXPECT_STREQ(whole->FindPlural("piece", 1), "P1");
  EXPECT_STREQ(whole->FindPlural("piece", 7), "Pmany");
  // A mere beginning of a key must not match it.
  EXPECT_EQ(whole->FindPlural("pie", 7), nullptr);
  EXPECT_EQ(whole->Find("nothing"), nullptr);
  EXPECT_EQ(whole->HeaderField("Language"), "xx");
  // A count that the file cannot hold, strings past its end, a file cut short, no magic.
  EXPECT_FALSE(MoCatalog::Parse(SmallCatalogue(0x40000000)));
  // Each offset is moved 1000 bytes on, past the end of a file of 138 bytes.
  EXPECT_FALSE(MoCatalog::Parse(SmallCatalogue(2, 1000)));
  const std::string bytes = SmallCatalogue(2);
  // The cuts run from 0 to 133, through the header, the tables and the strings; the last one
  // leaves just the final string incomplete.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7)
    EXPECT_FALSE(MoCatalog::Parse(bytes.substr(0, cut))) << cut;
  // Longer than a header, so its length alone is no reason to refuse it.
  EXPECT_FALSE(MoCatalog::Parse(std::string(64, 'x')));
}

// One environment and the catalogues to try for it, in order. An empty string stands for a
// variable that is not set, and an empty list means that the source texts are used.
struct LanguagesCase {
  const char* name;
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  const char* language;
  const char* system;
  std::vector<std::string> languages;
};

void PrintTo(const LanguagesCase& c, std::ostream* os) {
  *os << c.name;
}

class CatalogLanguages : public ::testing::TestWithParam<LanguagesCase> {};

TEST_P(CatalogLanguages, AreTriedAsGettextTriesThem) {
  const LanguagesCase& c = GetParam();
  // The values are passed in, so no real environment is touched. The comparison includes the
  // order: "zh_CN:en_GB:en" must give each territory's name before its bare language, and "en"
  // once, though two entries lead to it.
  EXPECT_EQ(Catalog::Languages(c.lcAll, c.lcMessages, c.lang, c.language, c.system), c.languages);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, CatalogLanguages,
    ::testing::Values(
        LanguagesCase{"LcAllFirst", "en_US.UTF-8", "de_DE", "fr_FR", "", "", {"en_US", "en"}},
        LanguagesCase{"ThenLcMessages", "", "de_DE.UTF-8", "fr_FR", "", "", {"de_DE", "de"}},
        LanguagesCase{"ThenLang", "", "", "fr_FR.UTF-8", "", "zh_CN", {"fr_FR", "fr"}},
        LanguagesCase{"ThenTheSystemsLanguage", "", "", "", "", "en_US", {"en_US", "en"}},
        LanguagesCase{"NothingAnywhere", "", "", "", "", "", {}},
        // C speaks the source and ignores LANGUAGE, as gettext does; C.UTF-8 obeys it.
        LanguagesCase{"TheCLocale", "C", "", "", "en", "en_US", {}},
        LanguagesCase{"PosixLocale", "", "", "POSIX", "en", "en_US", {}},
        LanguagesCase{"CUtf8ObeysLanguage", "C.UTF-8", "", "", "en", "", {"en"}},
        LanguagesCase{"CUtf8Alone", "C.UTF-8", "", "", "", "", {"C"}},
        LanguagesCase{"LanguageIsAList", "en_US.UTF-8", "", "", "zh_CN:en_GB:en", "",
                      {"zh_CN", "zh", "en_GB", "en"}},
        LanguagesCase{"EmptyNamesInTheList", "en_US", "", "", "::de:", "", {"de"}},
        LanguagesCase{"ModifierFirst", "sr_RS.UTF-8@latin", "", "", "", "",
                      {"sr_RS@latin", "sr@latin", "sr_RS", "sr"}}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32
// The catalogues the build compiled into locale/ beside the programs, this one included.
class BoundCatalog : public ::testing::Test {
 protected:
  // On Windows an empty value removes the variable.
  static void Set(const char* name, const char* value) { _putenv_s(name, value); }
  // The binding outlives a test, so it is renewed last, after the variables are reset; under the C
  // locale that leaves no catalogue bound for whatever runs next.
  void TearDown() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) Set(name, "");
    Set("LC_ALL", "C");
    Catalog::Bind("tesmarin-cli", "");
  }
};

TEST_F(BoundCatalog, SpeaksTheLanguageTheEnvironmentNames) {
  // LANGUAGE would otherwise go before the language that LC_ALL names.
  Set("LANGUAGE", "");
  Set("LC_ALL", "en_US.UTF-8");
  Catalog::Bind("tesmarin-cli", "");
  // The translation of the empty text is the catalogue's header, which tells which catalogue was
  // bound.
  EXPECT_NE(std::string(Catalog::Text("")).find("Language: en"), std::string::npos);
  EXPECT_STREQ(Catalog::Plural("no such text", "no such texts", 1), "no such text");
  // Chinese first in LANGUAGE: the source texts' own catalogue, which names no language.
  Set("LANGUAGE", "zh_CN:en");
  Catalog::Bind("tesmarin-cli", "");
  EXPECT_EQ(std::string(Catalog::Text("")).find("Language: en"), std::string::npos);
  // Shows that a catalogue is bound at all; without one, the check before it would pass too.
  EXPECT_NE(std::string(Catalog::Text("")), "");
  // The C locale: no catalogue at all.
  Set("LC_ALL", "C");
  Catalog::Bind("tesmarin-cli", "");
  EXPECT_STREQ(Catalog::Text(""), "");
}
#endif

}  // namespace
}  // namespace tesmarin
