// The program's own reader of compiled catalogues, for systems without gettext: it finds
// what gettext finds in the catalogue the build compiled, reads the plural formulas of
// the languages gettext knows, and takes no file for a catalogue that its bytes do not
// bear out.
#include "engine/api/MoCatalog.h"

#include <libintl.h>
#include <locale.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ChildRun.h"
#include "CliProcess.h"

namespace tesmarin {
namespace {

using testing::ChildRun;
using testing::CliProcess;

std::string BuiltLocale() {
  return std::filesystem::path(CliProcess::Program()).parent_path() / "locale";
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(MoCatalog, FindsWhatGettextFindsInTheBuiltCatalogue) {
  const std::string mo = BuiltLocale() + "/en/LC_MESSAGES/tesmarin-cli.mo";
  const auto catalogue = MoCatalog::Parse(FileText(mo));
  ASSERT_TRUE(catalogue) << mo;
  EXPECT_EQ(catalogue->HeaderField("Language"), "en");
  EXPECT_GT(catalogue->Originals().size(), 20u);
  // gettext itself, in a child whose locale and domain are its own.
  const std::string differences = ChildRun::Run(
      [] {
        setenv("LANGUAGE", "en", 1);
        return std::setlocale(LC_ALL, "C.UTF-8") ? "" : "no C.UTF-8 locale";
      },
      [&] {
        ::bindtextdomain("tesmarin-cli", BuiltLocale().c_str());
        ::bind_textdomain_codeset("tesmarin-cli", "UTF-8");
        ::textdomain("tesmarin-cli");
        std::string problems;
        for (const std::string_view original : catalogue->Originals()) {
          if (original.empty()) continue;
          const std::string key(original);
          const std::size_t nul = key.find('\0');
          if (nul == std::string::npos) {
            const char* ours = catalogue->Find(key);
            if (std::string(ours ? ours : key.c_str()) != ::gettext(key.c_str()))
              problems += "[" + key + "] ";
            continue;
          }
          const std::string singular = key.substr(0, nul), plural = key.substr(nul + 1);
          for (const unsigned long n : {0ul, 1ul, 2ul, 5ul, 21ul}) {
            const char* ours = catalogue->FindPlural(singular, n);
            const char* theirs = ::ngettext(singular.c_str(), plural.c_str(), n);
            if (!ours || std::string(ours) != theirs)
              problems += "[" + singular + " n=" + std::to_string(n) + "] ";
          }
        }
        return problems;
      });
  EXPECT_EQ(differences, "");
}

struct FormulaCase {
  const char* name;
  const char* formula;
  std::vector<unsigned long> forms;  // for n = 0, 1, 2, ... in turn; empty: not a formula
};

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
  ASSERT_NE(formula, nullptr);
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
  const std::string original = std::string("piece\0pieces", 12), translation =
                                                                      std::string("P1\0Pmany", 8);
  std::string bytes(28 + 2 * 16, '\0');
  const auto put = [&bytes](std::size_t at, std::uint32_t w) { std::memcpy(&bytes[at], &w, 4); };
  put(0, 0x950412de);
  put(8, count);
  put(12, 28);
  put(16, 28 + 16);
  const auto add = [&](std::size_t row, const std::string& s) {
    put(row, static_cast<std::uint32_t>(s.size()));
    put(row + 4, static_cast<std::uint32_t>(bytes.size()) + stringOffsetBias);
    bytes += s;
    bytes += '\0';
  };
  add(28, "");
  add(36, original);
  add(44, header);
  add(52, translation);
  return bytes;
}

TEST(MoCatalog, ReadsPluralsAndRefusesWhatItsBytesDoNotHold) {
  const auto whole = MoCatalog::Parse(SmallCatalogue(2));
  ASSERT_TRUE(whole);
  EXPECT_STREQ(whole->FindPlural("piece", 1), "P1");
  EXPECT_STREQ(whole->FindPlural("piece", 7), "Pmany");
  EXPECT_EQ(whole->FindPlural("pie", 7), nullptr);
  EXPECT_EQ(whole->Find("nothing"), nullptr);
  EXPECT_EQ(whole->HeaderField("Language"), "xx");
  // A count that the file cannot hold, strings past its end, a file cut short, no magic.
  EXPECT_FALSE(MoCatalog::Parse(SmallCatalogue(0x40000000)));
  EXPECT_FALSE(MoCatalog::Parse(SmallCatalogue(2, 1000)));
  const std::string bytes = SmallCatalogue(2);
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7)
    EXPECT_FALSE(MoCatalog::Parse(bytes.substr(0, cut))) << cut;
  EXPECT_FALSE(MoCatalog::Parse(std::string(64, 'x')));
}

}  // namespace
}  // namespace tesmarin
