#pragma once

#include <string>
#include <string_view>

namespace tesmarin {

// The two conversions every Windows implementation of this layer needs, and the command
// line beside it: the engine's paths are UTF-8 everywhere, Windows' own are UTF-16, and
// only the W calls land a Chinese name right whatever the code page. Its errors come back
// as errno's numbers, the engine's error numbers on every system, so that the engine's
// texts need no second list.
class WidePath {
 public:
  // text in UTF-16; false, with errno EINVAL, where it is no valid UTF-8 (no file can
  // have such a name there).
  [[nodiscard]] static bool ToWide(std::string_view text, std::wstring& wide);
  // wide in UTF-8; an unpaired surrogate, which no valid name holds, becomes U+FFFD.
  static std::string ToUtf8(std::wstring_view wide);

  // path as the W calls take it without the 260-character limit: absolute (against the
  // current folder), "." and ".." resolved, "/" turned to "\", and prefixed "\\?\" (a
  // network path "\\?\UNC\"). Empty, with errno set, where it cannot be made.
  static std::wstring Of(const char* path);

  // The errno for a Windows error code (GetLastError's); anything unknown is EIO.
  static int ErrnoOf(unsigned long error);
  // Sets errno from GetLastError and answers -1: the failure return of every call.
  static int Fail();
};

}  // namespace tesmarin
