// Catalog on Windows, which has no gettext: the compiled catalogues are read by the
// program itself (MoCatalog), chosen as gettext would choose them, with the user's
// Windows display language where the environment names no locale.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/api/MoCatalog.h"
#include "engine/sys/Catalog.h"

namespace tesmarin {

namespace {

// Read once by Bind, before any thread asks for a text; only read afterwards.
std::optional<MoCatalog>& Bound() {
  static std::optional<MoCatalog> catalogue;
  return catalogue;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The user's display language as a locale name ("en_US"), or "" when the system says none.
std::string SystemLocale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, 0) == 0 &&
      GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0)
    return "";
  std::string locale;
  // Locale names are ASCII: "zh-Hans-CN" is "zh" for a catalogue, "en-US" "en_US".
  for (const wchar_t* c = name; *c != L'\0' && *c < 0x80; ++c)
    locale += *c == L'-' ? '_' : static_cast<char>(*c);
  if (const auto script = locale.find("_Han"); script != std::string::npos) locale.resize(script);
  return locale;
}

// The folder of the running program, whose path may be longer than MAX_PATH.
std::filesystem::path ProgramFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::filesystem::path(path.data()).parent_path();
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// A catalogue is a few hundred kilobytes at most: a larger file is no catalogue of ours,
// and is not read into memory.
constexpr std::uintmax_t kLargestCatalogue = std::uintmax_t{64} << 20;

std::optional<MoCatalog> Load(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kLargestCatalogue) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) return std::nullopt;
  return MoCatalog::Parse(std::move(bytes));
}

}  // namespace

void Catalog::Bind(const std::string& domain, const std::string& installedDir) {
  std::error_code error;
  std::filesystem::path root = ProgramFolder() / "locale";
  if (!std::filesystem::is_directory(root, error))
    root = std::filesystem::path(std::u8string(installedDir.begin(), installedDir.end()));
  Bound().reset();
  const std::u8string file(domain.begin(), domain.end());
  for (const std::string& language :
       Languages(Variable("LC_ALL"), Variable("LC_MESSAGES"), Variable("LANG"),
                 Variable("LANGUAGE"), SystemLocale())) {
    const std::u8string folder(language.begin(), language.end());
    if (auto catalogue = Load(root / folder / u8"LC_MESSAGES" / (file + u8".mo"))) {
      Bound() = std::move(catalogue);
      return;
    }
  }
}

const char* Catalog::Text(const char* text) {
  const char* found = Bound() ? Bound()->Find(text) : nullptr;
  return found != nullptr ? found : text;
}

const char* Catalog::Plural(const char* singular, const char* plural, unsigned long n) {
  const char* found = Bound() ? Bound()->FindPlural(singular, n) : nullptr;
  return found != nullptr ? found : (n == 1 ? singular : plural);
}

}  // namespace tesmarin
