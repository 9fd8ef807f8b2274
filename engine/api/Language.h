#pragma once

#include <string>

namespace tesmarin {

// Which language a program speaks, chosen the way GNU programs choose it: from the locale
// (LC_ALL, LC_MESSAGES, LANG) and the list of languages in LANGUAGE, through gettext. The
// texts' source is Simplified Chinese, and a locale with no catalogue (Chinese, C, POSIX,
// or one whose language has none) speaks it.
class Language {
 public:
  // Sets the program's locale from the environment and binds its text domain (the
  // catalogue's file name, tesmarin or tesmarin-cli) to the catalogues: those in a folder
  // "locale" beside the running program when there is one, as in the build tree, so that
  // a build speaks before it is installed; else those in installedDir. Texts come back as
  // UTF-8 in any locale, as the terminal and Qt expect them.
  static void Choose(const std::string& domain, const std::string& installedDir);

  // The language of the catalogue that speaks now, as its header names it ("en"), or ""
  // when none does and the texts are the Chinese source.
  static std::string Spoken();
};

}  // namespace tesmarin
