#pragma once

#include <cstdio>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// The terminal as each system has it, for the rest of the command line, which is the same
// everywhere. On Linux a terminal takes the UTF-8 bytes as they are. A Windows console
// shows text in its own characters, UTF-16, whatever code page it is set to: written as
// bytes, Chinese would come out as the code page makes of them. Into a pipe or a file the
// bytes go out unchanged on both, so that a script reads the same UTF-8 everywhere.
namespace console {

// The standard streams, by the numbers every process is given them under.
constexpr int kInput = 0;
constexpr int kError = 2;

// Whether the standard stream fd is a terminal (on Windows a console, not the NUL device
// that the C library also counts as one): where a question can be asked and a progress
// line drawn.
bool IsTerminal(int fd);

// Writes text (UTF-8) to stream, stdout or stderr, after what is buffered for it. Answers
// false when the write failed; errno says why.
bool Write(std::FILE* stream, std::string_view text);

// One line typed at the terminal on standard input, without its end; nothing when the
// input ended or stop was requested (Ctrl+C ends a question as No).
std::optional<std::string> ReadLine(std::stop_token stop);

}  // namespace console

// The program itself, run by the system's entry point (main, or wmain on Windows) with
// its arguments in UTF-8.
int CliMain(int argc, char** argv);
