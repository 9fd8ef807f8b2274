// tesmarin-cli: split a file into numbered pieces, or join such a set, from the shell.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine.h"
#include "EngineError.h"
#include "OperationCancelled.h"
#include "TerminalNotices.h"
#include "Texts.h"

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kInterrupted = 130;  // the shell's convention for Ctrl+C

constexpr char kUsageText[] =
    "usage: tesmarin-cli split FILE SIZE_KB [--yes]\n"
    "       tesmarin-cli join PIECE OUTPUT\n"
    "\n"
    "split  cuts FILE into FILE.dp0, FILE.dp1, ... of SIZE_KB kilobytes each.\n"
    "       --yes answers Yes when FILE is read-only.\n"
    "join   writes the set that PIECE belongs to (normally FILE.dp0) into OUTPUT.\n"
    "Use -- before a name that starts with \"-\".\n";

tesmarin::Engine* runningEngine = nullptr;
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
  if (runningEngine != nullptr) runningEngine->RequestCancel();
}

int Usage(std::FILE* to, int status) {
  std::fputs(kUsageText, to);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;
  bool assumeYes = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--yes") {
      assumeYes = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      return Usage(stdout, kOk);
    } else {
      words.push_back(arg);  // anything else is a name or a size, even with a leading "-"
    }
  }
  const bool split = words.size() == 3 && words[0] == "split";
  const bool join = words.size() == 3 && words[0] == "join";
  if (!split && !join) return Usage(stderr, kUsage);

  TerminalNotices notices(assumeYes);
  tesmarin::Engine engine(notices);

  // The first Ctrl+C cancels cleanly; a second one ends the program at once.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // no SA_RESTART: a waiting question returns at once
  sigemptyset(&action.sa_mask);
  runningEngine = &engine;
  sigaction(SIGINT, &action, nullptr);

  int status = kRefused;
  try {
    if (split)
      engine.Split(words[1], words[2]);
    else
      engine.Join(words[1], words[2]);
    const std::string& last = notices.LastMessage();
    if (last == tesmarin::texts::kSplitDone || last == tesmarin::texts::kJoinDone)
      status = kOk;
    else if (interrupted)
      throw tesmarin::OperationCancelled();
  } catch (const tesmarin::OperationCancelled&) {
    notices.Message(tesmarin::texts::kCancelled);
    status = kInterrupted;
  } catch (const tesmarin::EngineError& e) {
    notices.ClearProgress();
    std::fprintf(stderr, "%s\n", e.BoxText().c_str());
    status = kRefused;
  } catch (const std::exception& e) {
    notices.ClearProgress();
    std::fprintf(stderr, "%s\n", e.what());
    status = kRefused;
  }
  runningEngine = nullptr;
  return status;
}
