#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesmarin {

// A compiled gettext catalogue (a .mo file) read by the program itself, where the system
// has no gettext to read it (the Windows build): the translations of its texts, by their
// Chinese source, and the language's plural forms. The format is GNU gettext's: a header
// of 32-bit words in the file's byte order (magic 0x950412de), two tables of (length,
// offset) pairs for the originals and the translations, and the strings. A plural entry's
// original is "singular\0plural" and its translation the forms, each ending in "\0".
//
// A catalogue is only trusted as far as its bytes bear it out: a table or string that
// lies outside the file, a count larger than the file could hold, or a plural formula it
// cannot read makes it no catalogue (Parse answers nothing), or has that text untranslated.
class MoCatalog {
 public:
  // Nothing when bytes is no catalogue.
  static std::optional<MoCatalog> Parse(std::string bytes);

  // The translation of original, or nullptr when the catalogue has none.
  const char* Find(std::string_view original) const;
  // The form for n of the text whose singular is original, or nullptr when there is none.
  const char* FindPlural(std::string_view original, unsigned long n) const;
  // Every original the catalogue holds, in its order ("singular\0plural" for a plural
  // entry, "" for the header).
  std::vector<std::string_view> Originals() const;
  // A field of the header (the translation of ""), such as "Language": "" when absent.
  std::string HeaderField(std::string_view name) const;
  // Which plural form n takes (0 for the first), by the header's Plural-Forms, or by the
  // Germanic rule (n != 1) where it names none.
  unsigned long PluralIndex(unsigned long n) const;

  // The expression of a Plural-Forms "plural=" field, as C reads it over the one variable
  // n: nothing when it is not such an expression (or nests deeper than a formula needs).
  class Formula;
  static std::shared_ptr<const Formula> ReadFormula(std::string_view text);
  static unsigned long Evaluate(const Formula& formula, unsigned long n);

 private:
  struct Entry {
    std::string_view original;
    std::string_view translation;
  };
  const Entry* Lookup(std::string_view original) const;

  std::string bytes_;
  std::vector<Entry> entries_;  // sorted by original, as msgfmt writes them
  std::shared_ptr<const Formula> plural_;
  unsigned long forms_ = 2;
};

}  // namespace tesmarin
