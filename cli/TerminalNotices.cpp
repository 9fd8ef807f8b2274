#include "TerminalNotices.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/api/Texts.h"
#include "engine/api/Tr.h"

TerminalNotices::TerminalNotices(bool assumeYes, std::stop_token stop)
    : assumeYes_(assumeYes),
      stop_(std::move(stop)),
      progressToTerminal_(::isatty(STDERR_FILENO) == 1),
      started_(std::chrono::steady_clock::now()) {}

void TerminalNotices::Message(const std::string& text) {
  ClearProgress();
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void TerminalNotices::Error(const std::string& text) {
  ClearProgress();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void TerminalNotices::PieceLine(const tesmarin::VerifyRequest::Piece& piece) {
  using Status = tesmarin::VerifyRequest::Status;
  const char* status = "";
  switch (piece.status) {
    case Status::Fine:
      status = tesmarin::Tr("完好");
      break;
    case Status::Verified:
      status = tesmarin::Tr("校验一致");
      break;
    case Status::Missing:
      status = tesmarin::Tr("缺失");
      break;
    case Status::Truncated:
      status = tesmarin::Tr("不完整");
      break;
    case Status::Overgrown:
      status = tesmarin::Tr("过长");
      break;
    case Status::Damaged:
      status = tesmarin::Tr("已损坏");
      break;
    case Status::Unlisted:
      status = tesmarin::Tr("不在校验文件中");
      break;
    case Status::OtherSplit:
      status = tesmarin::Tr("属于另一次分割");
      break;
    case Status::Swapped:
      status = tesmarin::Tr("编号与文件名不符");
      break;
    case Status::NewerVersion:
      status = tesmarin::Tr("格式版本较新，未检查");
      break;
    case Status::NotRegular:
      status = tesmarin::Tr("不是普通文件，未读取");
      break;
    case Status::OthersFile:
      status = tesmarin::Tr("其他用户的文件，未使用");
      break;
  }
  ClearProgress();
  std::printf("%s\t%llu\t%s\n", piece.name.c_str(), static_cast<unsigned long long>(piece.length),
              status);
  std::fflush(stdout);
}

bool TerminalNotices::Question(const std::string& text) {
  ClearProgress();
  if (assumeYes_) return true;
  // Without a terminal there is nobody to ask: the careful answer is No, and the user
  // reads what was asked and why nothing happened.
  if (::isatty(STDIN_FILENO) != 1) {
    Message(text);
    Message(tesmarin::Tr(tesmarin::texts::kNoTerminalToAnswer));
    return false;
  }
  std::fprintf(stderr, "%s [y/N] ", text.c_str());
  std::fflush(stderr);
  // Wait for a line, looking up now and then to see whether the user gave up (Ctrl+C).
  pollfd in{STDIN_FILENO, POLLIN, 0};
  while (!stop_.stop_requested()) {
    if (::poll(&in, 1, 100) <= 0) continue;
    char line[64];
    const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
    if (n <= 0) break;
    return line[0] == 'y' || line[0] == 'Y';
  }
  std::fputc('\n', stderr);
  return false;
}

void TerminalNotices::Progress(const tesmarin::TransferProgress& progress) {
  if (!progressToTerminal_) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started_)
                      .count();
  estimate_.Add(ms, progress.done);
  const double fraction = progress.total == 0 ? 1.0
                                              : static_cast<double>(progress.done) /
                                                    static_cast<double>(progress.total);
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(fraction * kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  const std::string speed = estimate_.Text(progress.done, progress.total);
  std::fprintf(stderr, "\r[%s] %3d%%  .dp%lld  %s\033[K", bar.c_str(),
               static_cast<int>(fraction * 100), static_cast<long long>(progress.pieceNo),
               speed.c_str());
  std::fflush(stderr);
  progressShown_ = true;
}

void TerminalNotices::ClearProgress() {
  if (!progressShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progressShown_ = false;
}
