// The UTF-8/UTF-16 conversions and the Windows error numbers in errno's terms.
#include <windows.h>

#include <cerrno>

#include "engine/sys/WidePath.h"

namespace tesmarin {

// Converts in two passes: the first call only counts the UTF-16 units, the second fills a buffer
// of exactly that size. Because wide is cleared first, a failure leaves it empty rather than
// holding an old value.
bool WidePath::ToWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  // The system call fails on a length of 0, so an empty text has to succeed here.
  if (text.empty()) return true;
  // MultiByteToWideChar counts in int: a longer text is no path anyone can open.
  if (text.size() > 0x7fffffff) return errno = EINVAL, false;
  const int size = static_cast<int>(text.size());
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail; without it the bad bytes would be replaced
  // and another name opened.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return errno = EINVAL, false;
  wide.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
  return true;
}

std::string WidePath::ToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

std::wstring WidePath::Of(const char* path) {
  std::wstring wide;
  if (path == nullptr || *path == '\0') return errno = ENOENT, std::wstring();
  if (!ToWide(path, wide)) return {};
  // Slashes turn first so that the prefix test below also recognises a long form typed with "/".
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // Already in the system's own long form: taken as it stands, as the system does.
  if (wide.starts_with(LR"(\\?\)") || wide.starts_with(LR"(\\.\)")) return wide;
  // The "\\?\" prefix switches off the system's own resolving, so the path must be made absolute
  // before it is added. This call's count includes the terminating null, the next one's does not:
  // "C:\a" needs 5 and then gives 4.
  const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return Fail(), std::wstring();
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return Fail(), std::wstring();
  full.resize(got);
  // A network path loses its two leading backslashes: "\\srv\share\f" becomes
  // "\\?\UNC\srv\share\f".
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

int WidePath::ErrnoOf(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

// Call it directly after the failed Windows call, since another call in between may overwrite the
// thread's last error.
int WidePath::Fail() {
  errno = ErrnoOf(::GetLastError());
  return -1;
}

}  // namespace tesmarin
