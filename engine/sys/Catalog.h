#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tesmarin {

// The program's message catalogues: the compiled translations of its Chinese texts, as
// the system's own mechanism finds and reads them (gettext, where there is one). Every
// text goes through here; the rules of which language speaks live with Language.
class Catalog {
 public:
  // Sets the program's locale from the environment and binds domain (the catalogue's file
  // name) to the catalogues in a folder "locale" beside the running program when there is
  // one, as in the build tree, else to those in installedDir. Texts come back as UTF-8.
  static void Bind(const std::string& domain, const std::string& installedDir);
  // The translation of text in the bound domain, or text itself when there is none. The
  // answer lives as long as the program.
  static const char* Text(const char* text);
  // The same for a text with a plural form, chosen for n by the catalogue's own rule
  // (singular when n is 1 and there is no catalogue).
  static const char* Plural(const char* singular, const char* plural, unsigned long n);

  // The languages whose catalogues a system without gettext tries, in order, as gettext
  // chooses them: the locale is the first set of LC_ALL, LC_MESSAGES and LANG, else
  // systemLocale (the user's language as the system names it, "en_US"); the C or POSIX
  // locale translates nothing; otherwise each name of LANGUAGE (a list split by ":"), or
  // the locale alone when LANGUAGE is empty, from the most specific form to the least:
  // "zh_TW.UTF-8@mod" tries zh_TW@mod, zh@mod, zh_TW, zh (catalogue folders carry no
  // character set: every catalogue here speaks UTF-8).
  static std::vector<std::string> Languages(std::string_view lcAll, std::string_view lcMessages,
                                            std::string_view lang, std::string_view language,
                                            std::string_view systemLocale);
};

}  // namespace tesmarin
