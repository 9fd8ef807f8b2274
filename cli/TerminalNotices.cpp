/*
 * Puts a run's messages, check lines, questions and progress bar on the shell's two output
 * streams. A message is parked in pending_, and the next call that reports something sends it to
 * standard error first, so remarks keep their order; only End(true) treats it as a result. Other
 * text clears the bar before it is written, since both may share one terminal line. The first
 * failed write to standard output is kept in outputError_, and nothing more is written there after
 * it. Name has to come before the run for refusals to carry a file or folder.
 */
#include "TerminalNotices.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "Console.h"
#include "engine/api/Texts.h"
#include "engine/api/Tr.h"

namespace {

constexpr char kPrefix[] = "tesmarin-cli: ";

const char* StatusText(tesmarin::VerifyRequest::Status status) {
  using Status = tesmarin::VerifyRequest::Status;
  // There is no default, so that a compiler can warn when a new status lacks its text; a value
  // outside the enumeration falls through to the empty string.
  switch (status) {
    case Status::Fine:
      return tesmarin::Tr("完好");
    case Status::Verified:
      return tesmarin::Tr("校验一致");
    case Status::Missing:
      return tesmarin::Tr("缺失");
    case Status::Truncated:
      return tesmarin::Tr("不完整");
    case Status::Overgrown:
      return tesmarin::Tr("过长");
    case Status::Damaged:
      return tesmarin::Tr("已损坏");
    case Status::Unlisted:
      return tesmarin::Tr("不在校验文件中");
    case Status::OtherSplit:
      return tesmarin::Tr("属于另一次分割");
    case Status::Swapped:
      return tesmarin::Tr("编号与文件名不符");
    case Status::NewerVersion:
      return tesmarin::Tr("格式版本较新，未检查");
    case Status::NotRegular:
      return tesmarin::Tr("不是普通文件，未读取");
    case Status::OthersFile:
      return tesmarin::Tr("其他用户的文件，未使用");
  }
  return "";
}

// The words of verify --porcelain, which scripts match: never translated, never changed.
const char* PorcelainStatus(tesmarin::VerifyRequest::Status status) {
  using Status = tesmarin::VerifyRequest::Status;
  switch (status) {
    case Status::Fine:
    case Status::Verified:
      return "ok";
    case Status::Missing:
      return "missing";
    case Status::Truncated:
      return "truncated";
    case Status::Overgrown:
      return "overgrown";
    case Status::Damaged:
      return "damaged";
    case Status::Unlisted:
      return "unlisted";
    case Status::OtherSplit:
      return "other-split";
    case Status::Swapped:
      return "swapped";
    case Status::NewerVersion:
      return "newer-format";
    case Status::NotRegular:
      return "not-regular";
    case Status::OthersFile:
      return "other-user";
  }
  return "";
}

// Keeps a porcelain line at one row of three tab-separated fields, whatever the name holds. The
// backslash is doubled so that the result can be undone: a real tab becomes \t, while a name that
// holds a backslash and a t becomes \\t. Bytes of multi-byte UTF-8 characters never match and pass
// unchanged.
std::string Escaped(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Copies of a stop_source share one stop state, so a stop requested through stop_ reaches the run
// whose token came from the caller's source.
TerminalNotices::TerminalNotices(Options options, std::stop_source stop)
    : options_(options),
      stop_(std::move(stop)),
      progressToTerminal_(!options.quiet && console::IsTerminal(console::kError)),
      started_(std::chrono::steady_clock::now()) {}

void TerminalNotices::Name(std::string file, std::string folder) {
  file_ = std::move(file);
  folder_ = std::move(folder);
}

void TerminalNotices::Message(const std::string& text) {
  SayPending();
  pending_ = text;
}

void TerminalNotices::End(bool done) {
  if (!done) {
    SayPending();
    return;
  }
  if (!pending_) return;
  const std::string text = std::move(*pending_);
  // Moving the text out leaves the optional engaged, so without the reset the message would be
  // said again.
  pending_.reset();
  if (options_.quiet || options_.tableOnly) {
    ClearProgress();
  } else if (options_.dataOnOutput) {
    ClearProgress();
    console::Write(stderr, text + '\n');
  } else {
    ToOutput(text + "\n");
  }
}

void TerminalNotices::SayPending() {
  if (!pending_) return;
  const std::string text = std::move(*pending_);
  pending_.reset();
  ToError(text);
}

// Flushes after each text, so that a reader that went away is noticed during the run and can stop
// it, not only when the program ends.
void TerminalNotices::ToOutput(const std::string& text) {
  ClearProgress();
  if (outputError_ != 0) return;
  if (!console::Write(stdout, text)) OutputFailed();
  FlushOutput();
}

bool TerminalNotices::FlushOutput() {
  if (outputError_ == 0 && std::fflush(stdout) != 0) OutputFailed();
  return outputError_ == 0;
}

void TerminalNotices::OutputFailed() {
  if (outputError_ != 0) return;
  // A failure that left errno at 0 is kept as EIO, because 0 in outputError_ means that nothing
  // failed.
  outputError_ = errno != 0 ? errno : EIO;
  // Nobody reads what the run would go on to say: it may as well stop.
  if (outputError_ == EPIPE) stop_.request_stop();
}

void TerminalNotices::ToError(const std::string& text) {
  ClearProgress();
  // The texts that name nothing themselves, with what they speak of.
  std::string about;
  // The whole translated wording is compared: a message with anything added to it goes out without
  // a name.
  if (text == tesmarin::Tr(tesmarin::texts::kFileNotFound) ||
      text == tesmarin::Tr(tesmarin::texts::kSourceIsPiece) ||
      text == tesmarin::Tr(tesmarin::texts::kSetInterrupted) ||
      text == tesmarin::Tr(tesmarin::texts::kReadOnlyQuestion))
    about = file_;
  else if (text == tesmarin::Tr(tesmarin::texts::kDiskTooSmall))
    about = folder_;
  std::string out;
  std::size_t start = 0;
  // Each line gets its own prefix: with about set to "a.bin", the text "x\ny" comes out as
  // "tesmarin-cli: a.bin: x" and "tesmarin-cli: a.bin: y". An empty text still gives one line.
  for (;;) {
    const std::size_t end = text.find('\n', start);
    out += kPrefix;
    if (!about.empty()) out += about + ": ";
    out.append(text, start, end == std::string::npos ? std::string::npos : end - start);
    out += '\n';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  console::Write(stderr, out);
}

void TerminalNotices::Error(const std::string& text, const std::string& file) {
  SayPending();
  ClearProgress();
  console::Write(stderr, kPrefix + (file.empty() ? "" : file + ": ") + text + '\n');
}

void TerminalNotices::PieceLine(const tesmarin::VerifyRequest::Piece& piece, bool porcelain) {
  SayPending();
  if (options_.quiet) return;
  const std::string name = porcelain ? Escaped(piece.name) : piece.name;
  ToOutput(name + '\t' + std::to_string(piece.length) + '\t' +
           (porcelain ? PorcelainStatus(piece.status) : StatusText(piece.status)) + '\n');
}

bool TerminalNotices::Question(const std::string& text, Ask) {
  SayPending();
  ClearProgress();
  if (options_.assumeYes) return true;
  // Without a terminal there is nobody to ask: the careful answer is No, and the user
  // reads what was asked and why nothing happened.
  if (!console::IsTerminal(console::kInput)) {
    ToError(text);
    ToError(tesmarin::Tr(tesmarin::texts::kNoTerminalToAnswer));
    return false;
  }
  console::Write(stderr, text + " [y/N] ");
  std::fflush(stderr);
  // Only a line that starts with y or Y is a Yes; Enter alone is a No. When no line came, the
  // cursor still stands after the prompt, hence the newline below.
  if (const auto line = console::ReadLine(stop_.get_token()))
    return !line->empty() && ((*line)[0] == 'y' || (*line)[0] == 'Y');
  console::Write(stderr, "\n");
  return false;
}

void TerminalNotices::Progress(const tesmarin::TransferProgress& progress) {
  // Comes before the terminal check, so that a waiting remark is said even where no bar is drawn.
  SayPending();
  if (!progressToTerminal_) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started_)
                      .count();
  estimate_.Add(ms, progress.done);
  if (progress.total == tesmarin::TransferProgress::kUnknown) {
    // A stream tells its length only at its end: how far it has got, and how fast.
    std::string done = tesmarin::ProgressEstimate::RateText(static_cast<double>(progress.done));
    // RateText writes an amount per second; without its "/s" the same text serves as the amount
    // done so far.
    if (done.ends_with("/s")) done.resize(done.size() - 2);
    const auto rate = estimate_.Rate();
    console::Write(stderr, "\r" + done + "  .dp" + std::to_string(progress.pieceNo) + "  " +
                               (rate ? tesmarin::ProgressEstimate::RateText(*rate) : "") +
                               "\033[K");
  } else {
    // An empty total counts as finished, which also avoids dividing by zero. Otherwise 50 of 200
    // gives 0.25: 7.5 is cut to 7 '#', the resize adds 23 dots, and the percentage reads 25%.
    const double fraction = progress.total == 0 ? 1.0
                                                : static_cast<double>(progress.done) /
                                                      static_cast<double>(progress.total);
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    const std::string speed = estimate_.Text(progress.done, progress.total);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    // "\r" goes back to the start of the line to draw over the last bar, and "\033[K" erases what
    // a longer one left behind.
    console::Write(stderr, "\r[" + bar + "] " + percent + "  .dp" +
                               std::to_string(progress.pieceNo) + "  " + speed + "\033[K");
  }
  std::fflush(stderr);
  progressShown_ = true;
}

void TerminalNotices::ClearProgress() {
  if (!progressShown_) return;
  console::Write(stderr, "\r\033[K");
  std::fflush(stderr);
  progressShown_ = false;
}
