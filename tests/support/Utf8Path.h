#pragma once

#include <filesystem>
#include <string>

namespace tesmarin::testing {

// A path the tests hold as UTF-8, as the engine does, for the standard library's file
// calls: on Windows a narrow path would be read in the system's code page and a Chinese
// name would land as another one; on Linux the bytes are the name already.
inline std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace tesmarin::testing
