#pragma once

#include <string>

namespace tesmarin {

// How a path splits into folder, name and extension. The separator is "/" and nothing
// else; UTF-8 is safe here, since "/" and "." never occur inside a multi-byte character.
class PathRules {
 public:
  // From the last ".", or empty when the last of "." and "/" is no ".": "a.b/file" has
  // none, "film.avi.dp0" has ".dp0".
  static std::string Extension(const std::string& path);
  // The path cut just before its extension's dot.
  static std::string RemoveExtension(const std::string& path);
  // The text after the last "/", or the whole path.
  static std::string FileName(const std::string& path);
  // The text before the last "/" ("/" itself for a file in the root), or empty for a
  // bare name.
  static std::string Directory(const std::string& path);
  // name inside folder; a bare name when folder is empty.
  static std::string Within(const std::string& folder, const std::string& name);
  // The folder as the system takes it: "." for the empty folder of a bare name.
  static std::string FolderOrDot(const std::string& folder);
};

}  // namespace tesmarin
