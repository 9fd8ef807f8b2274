/*
 * Takes paths apart and puts them together as plain text, without asking the disk.
 */
#include "engine/api/PathRules.h"

namespace tesmarin {

std::string PathRules::Extension(const std::string& path) {
  // A name whose only dot comes first is all extension: "/x/.rc" gives ".rc", and RemoveExtension
  // leaves "/x/".
  const std::size_t i = path.find_last_of("./");
  if (i == std::string::npos || path[i] != '.') return {};
  return path.substr(i);
}

std::string PathRules::RemoveExtension(const std::string& path) {
  return path.substr(0, path.size() - Extension(path).size());
}

std::string PathRules::FileName(const std::string& path) {
  const std::size_t i = path.rfind('/');
  return i == std::string::npos ? path : path.substr(i + 1);
}

std::string PathRules::Directory(const std::string& path) {
  const std::size_t i = path.rfind('/');
  if (i == std::string::npos) return {};
  // For "/a" the slash is at 0; keeping that one character tells the root from a bare name's empty
  // folder.
  return path.substr(0, i == 0 ? 1 : i);
}

std::string PathRules::Within(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string PathRules::FolderOrDot(const std::string& folder) {
  return folder.empty() ? "." : folder;
}

}  // namespace tesmarin
