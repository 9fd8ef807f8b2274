#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

#include "engine/sys/Catalog.h"

namespace tesmarin {

void Catalog::Bind(const std::string& domain, const std::string& installedDir) {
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

const char* Catalog::Text(const char* text) {
  // The domain is the program's, set by textdomain(): the window and the command line each
  // ship their catalogue under their own name, and the engine speaks in both.
  return ::gettext(text);
}

const char* Catalog::Plural(const char* singular, const char* plural, unsigned long n) {
  return ::ngettext(singular, plural, n);
}

}  // namespace tesmarin
