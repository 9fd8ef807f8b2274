// The choice of a catalogue where the program reads catalogues itself (see Catalog.h).
#include <algorithm>

#include "engine/sys/Catalog.h"

namespace tesmarin {

namespace {

// The forms of one locale name, most specific first, without duplicates.
void AddForms(std::string_view name, std::vector<std::string>& into) {
  std::string_view modifier;
  if (const auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at);
    name = name.substr(0, at);
  }
  name = name.substr(0, name.find('.'));
  const std::string_view language = name.substr(0, name.find('_'));
  if (language.empty()) return;
  std::vector<std::string> forms;
  if (!modifier.empty()) {
    forms.push_back(std::string(name) + std::string(modifier));
    forms.push_back(std::string(language) + std::string(modifier));
  }
  forms.emplace_back(name);
  forms.emplace_back(language);
  for (std::string& form : forms)
    if (std::find(into.begin(), into.end(), form) == into.end()) into.push_back(std::move(form));
}

}  // namespace

std::vector<std::string> Catalog::Languages(std::string_view lcAll, std::string_view lcMessages,
                                            std::string_view lang, std::string_view language,
                                            std::string_view systemLocale) {
  std::string_view locale = systemLocale;
  for (const std::string_view set : {lcAll, lcMessages, lang}) {
    if (!set.empty()) {
      locale = set;
      break;
    }
  }
  std::vector<std::string> languages;
  if (locale.empty() || locale == "C" || locale == "POSIX") return languages;
  if (language.empty()) {
    AddForms(locale, languages);
    return languages;
  }
  // A list as long as the user typed: bounded by the variable itself.
  for (std::size_t start = 0; start <= language.size();) {
    const std::size_t end = std::min(language.find(':', start), language.size());
    AddForms(language.substr(start, end - start), languages);
    start = end + 1;
  }
  return languages;
}

}  // namespace tesmarin
