#include "TerminalNotices.h"

#include <unistd.h>

#include <cstdio>
#include <string>

TerminalNotices::TerminalNotices(bool assumeYes)
    : assumeYes_(assumeYes),
      progressToTerminal_(::isatty(STDERR_FILENO) == 1),
      started_(std::chrono::steady_clock::now()) {}

void TerminalNotices::Message(const std::string& text) {
  ClearProgress();
  lastMessage_ = text;
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool TerminalNotices::Question(const std::string& text) {
  ClearProgress();
  if (assumeYes_) return true;
  // Without a terminal there is nobody to ask: the careful answer is No.
  if (::isatty(STDIN_FILENO) != 1) return false;
  std::fprintf(stderr, "%s [y/N] ", text.c_str());
  std::fflush(stderr);
  char line[64];
  if (std::fgets(line, sizeof line, stdin) == nullptr) {
    std::fputc('\n', stderr);
    return false;
  }
  return line[0] == 'y' || line[0] == 'Y';
}

void TerminalNotices::Progress(const tesmarin::TransferProgress& progress) {
  if (!progressToTerminal_) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double fraction = progress.total == 0 ? 1.0
                                              : static_cast<double>(progress.done) /
                                                    static_cast<double>(progress.total);
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(fraction * kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  const double rate = seconds > 0 ? static_cast<double>(progress.done) / seconds : 0;
  char left[32] = "";
  if (rate > 0 && progress.done < progress.total) {
    const auto secs = static_cast<long>(static_cast<double>(progress.total - progress.done) / rate);
    std::snprintf(left, sizeof left, "  %ld:%02ld left", secs / 60, secs % 60);
  }
  std::fprintf(stderr, "\r[%s] %3d%%  %.1f MB/s  piece %lld%s\033[K", bar.c_str(),
               static_cast<int>(fraction * 100), rate / 1e6,
               static_cast<long long>(progress.pieceNo), left);
  std::fflush(stderr);
  progressShown_ = true;
}

void TerminalNotices::ClearProgress() {
  if (!progressShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progressShown_ = false;
}
