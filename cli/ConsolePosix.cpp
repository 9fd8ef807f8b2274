#include "Console.h"

#include <poll.h>
#include <unistd.h>

namespace console {

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

bool Write(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::optional<std::string> ReadLine(std::stop_token stop) {
  // Wait for a line, looking up now and then to see whether the user gave up (Ctrl+C).
  pollfd in{kInput, POLLIN, 0};
  while (!stop.stop_requested()) {
    if (::poll(&in, 1, 100) <= 0) continue;
    char line[64];
    const ssize_t n = ::read(kInput, line, sizeof line);
    if (n <= 0) break;
    std::string text(line, static_cast<std::size_t>(n));
    if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    return text;
  }
  return std::nullopt;
}

}  // namespace console

int main(int argc, char** argv) {
  return CliMain(argc, argv);
}
