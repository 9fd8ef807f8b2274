#include "engine/api/Language.h"

#include "engine/sys/Catalog.h"

namespace tesmarin {

void Language::Choose(const std::string& domain, const std::string& installedDir) {
  Catalog::Bind(domain, installedDir);
}

std::string Language::Spoken() {
  // The empty msgid gives the header of the catalogue in use, and itself when there is none.
  const std::string header = Catalog::Text("");
  const std::string key = "\nLanguage: ";
  const std::string text = "\n" + header;
  const auto at = text.find(key);
  if (at == std::string::npos) return {};
  const auto start = at + key.size();
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace tesmarin
