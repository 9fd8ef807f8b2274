#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesmarin {

// How a path splits into folder, name and extension. The separator set lives here and
// nowhere else: "/" on this platform; the "\" and ":" set, with drive letters, UNC shares
// and double-byte code pages, is kept ready for a Windows build.
class PathRules {
 public:
  enum class CodePage {
    SingleByte,  // every byte is a character (UTF-8 is safe here: '/' never occurs inside
                 // a multi-byte character)
    Gbk,         // a byte 0x81..0xFE starts a two-byte character; its second byte can
                 // be 0x5C ("\") and must not be taken for a separator
  };

  PathRules(std::string separators, bool driveRule, CodePage codePage);

  static const PathRules& Native();
  static const PathRules& Windows(CodePage codePage);

  // From the last ".", or empty when the last of "." and the separators is no ".":
  // "a.b/file" has none, "film.avi.dp0" has ".dp0".
  std::string Extension(const std::string& path) const;
  // The path cut just before its extension's dot.
  std::string RemoveExtension(const std::string& path) const;
  // The text after the last separator, or the whole path.
  std::string FileName(const std::string& path) const;
  // The text before the last separator ("/" itself for a file in the root), or empty for
  // a bare name.
  std::string Directory(const std::string& path) const;
  // "C:" for a path whose second byte is ":", "\\server\share" for a UNC path, else empty.
  // Only with the drive rule; it compares single bytes.
  std::string Drive(const std::string& path) const;

  const std::string& Separators() const { return separators_; }

 private:
  // Index of the last character of path that is in chars, or npos. Reads characters, so
  // the second byte of a double-byte character never matches.
  std::size_t LastOf(const std::string& path, std::string_view chars) const;

  std::string separators_;
  bool driveRule_;
  CodePage codePage_;
};

}  // namespace tesmarin
