// tesmarin-cli: split a file into numbered pieces, or join such a set, from the shell.
#include <cstdio>

#include "CommandLine.h"
#include "SignalRelay.h"
#include "TerminalNotices.h"
#include "config-tesmarin.h"
#include "engine/api/Engine.h"
#include "engine/api/Language.h"
#include "engine/api/Texts.h"

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kCancelled = 130;  // the shell's convention for Ctrl+C

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that a Ctrl+C or a SIGTERM that comes while the program starts up
  // cancels the run like one that comes later, instead of killing it on the spot.
  const SignalRelay relay;
  tesmarin::Language::Choose("tesmarin-cli", TESMARIN_LOCALEDIR);
  const CommandLine line = CommandLine::Parse(argc, argv);
  switch (line.command) {
    case CommandLine::Command::Help:
      std::fputs(CommandLine::Usage(), stdout);
      return kOk;
    case CommandLine::Command::Version:
      std::puts("tesmarin-cli " TESMARIN_VERSION);
      return kOk;
    case CommandLine::Command::Wrong:
      std::fprintf(stderr, "tesmarin-cli: %s\n%s", line.problem.c_str(), CommandLine::Usage());
      return kUsage;
    default:
      break;
  }

  TerminalNotices notices(line.yes, relay.Token());
  const tesmarin::RunContext context{notices, relay.Token()};
  tesmarin::Outcome outcome;
  switch (line.command) {
    case CommandLine::Command::Split:
      outcome = tesmarin::Engine::Split({line.operands[0], line.pieces > 0 ? "" : line.operands[1],
                                         line.into, line.checksum, line.pieces, line.recovery},
                                        context);
      break;
    case CommandLine::Command::Join:
      outcome = tesmarin::Engine::Join({line.operands[0], line.operands[1]}, context);
      break;
    case CommandLine::Command::Repair:
      outcome = tesmarin::Engine::Repair({line.operands[0]}, context);
      break;
    default:
      outcome = tesmarin::Engine::Verify(
          {line.operands[0],
           [&notices](const tesmarin::VerifyRequest::Piece& piece) { notices.PieceLine(piece); }},
          context);
      break;
  }

  using Kind = tesmarin::Outcome::Kind;
  switch (outcome.kind) {
    case Kind::Done:
      return kOk;
    case Kind::Failed:
      notices.Error(outcome.errorText);
      return kRefused;
    case Kind::Refused:
    case Kind::Declined:
      // A question that Ctrl+C ended is answered No, and then the run was cancelled.
      if (!relay.StopRequested()) return kRefused;
      [[fallthrough]];
    case Kind::Cancelled:
      notices.Message(tesmarin::Tr(tesmarin::texts::kCancelled));
      return kCancelled;
  }
  return kRefused;
}
