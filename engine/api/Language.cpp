#include "engine/api/Language.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

namespace tesmarin {

void Language::Choose(const std::string& domain, const std::string& installedDir) {
  // When the named locale is not generated on this machine, setlocale fails and the
  // program stays in the C locale, where gettext also ignores LANGUAGE: Chinese.
  std::setlocale(LC_ALL, "");
  std::error_code error;
  const auto beside =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "locale";
  // A directory only: /usr/bin/locale is the C library's program of that name.
  const bool built = !error && std::filesystem::is_directory(beside, error);
  ::bindtextdomain(domain.c_str(), built ? beside.c_str() : installedDir.c_str());
  ::bind_textdomain_codeset(domain.c_str(), "UTF-8");
  ::textdomain(domain.c_str());
}

std::string Language::Spoken() {
  // The empty msgid gives the header of the catalogue in use, and itself when there is none.
  const std::string header = ::gettext("");
  const std::string key = "\nLanguage: ";
  const std::string text = "\n" + header;
  const auto at = text.find(key);
  if (at == std::string::npos) return {};
  const auto start = at + key.size();
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace tesmarin
