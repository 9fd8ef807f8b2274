#include "Console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The console behind a standard stream, or nothing when the stream is a pipe, a file or
// the NUL device.
HANDLE ConsoleOf(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) return nullptr;
  return handle;
}

// For the console only, which shows what it can: a byte that is no UTF-8 becomes U+FFFD
// instead of dropping the whole text.
std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring out(
      static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
      L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int size = static_cast<int>(length);
  std::string out(static_cast<std::size_t>(
                      ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr)),
                  '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), static_cast<int>(out.size()), nullptr,
                        nullptr);
  return out;
}

}  // namespace

namespace console {

bool IsTerminal(int fd) {
  return ConsoleOf(fd) != nullptr;
}

bool Write(std::FILE* stream, std::string_view text) {
  const HANDLE handle = ConsoleOf(::_fileno(stream));
  if (handle == nullptr) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  std::fflush(stream);
  const std::wstring wide = Wide(text);
  // A console takes a bounded amount at a time: write on until all of it is shown.
  for (std::size_t done = 0; done < wide.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    DWORD written = 0;
    if (::WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) == 0 ||
        written == 0) {
      errno = EIO;
      return false;
    }
    done += written;
  }
  return true;
}

std::optional<std::string> ReadLine(std::stop_token stop) {
  const HANDLE in = ConsoleOf(kInput);
  if (in == nullptr) return std::nullopt;
  // The console's handle is signalled by any event (a key, the mouse, the focus): once
  // one comes the user is at the keyboard, and the console's own line editing reads and
  // echoes the line. Ctrl+C ends that read too, as No.
  while (!stop.stop_requested()) {
    if (::WaitForSingleObject(in, 100) != WAIT_OBJECT_0) continue;
    wchar_t line[64];
    DWORD n = 0;
    // Nothing read: Ctrl+C ended the read, perhaps before its handler has asked the stop.
    if (::ReadConsoleW(in, line, 64, &n, nullptr) == 0 || n == 0 || stop.stop_requested()) break;
    std::string text = Utf8(line, n);
    if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
    return text;
  }
  return std::nullopt;
}

}  // namespace console

// The arguments as Windows gives them, UTF-16, turned into UTF-8 once, which is what the
// engine's paths are: the narrow arguments of main would be in the system's code page,
// where a Chinese name may have no spelling at all.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) words.push_back(Utf8(argv[i], std::wcslen(argv[i])));
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  // The standard streams carry bytes as they are: a set joined to standard output, and
  // texts that read the same as on Linux. Text mode would put a CR before every LF.
  for (const int fd : {0, 1, 2}) ::_setmode(fd, _O_BINARY);
  // The progress line is redrawn with the terminal's escapes, which a console takes once
  // asked to.
  if (const HANDLE error = ConsoleOf(console::kError)) {
    DWORD mode = 0;
    if (::GetConsoleMode(error, &mode) != 0)
      ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  return CliMain(argc, pointers.data());
}
