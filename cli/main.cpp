// tesmarin-cli: split a file into numbered pieces, or join such a set, from the shell.
#include <cerrno>
#include <cstdio>
#include <stop_token>

#include "CommandLine.h"
#include "Console.h"
#include "SignalRelay.h"
#include "TerminalNotices.h"
#include "config-tesmarin.h"
#include "engine/api/Engine.h"
#include "engine/api/ErrorText.h"
#include "engine/api/Language.h"
#include "engine/api/PathRules.h"
#include "engine/api/Texts.h"

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// The status once everything is said: a write to standard output that failed is an
// error, and one whose reader went away ends the program quietly.
int Finish(int status, TerminalNotices& notices, const SignalRelay& relay) {
  if (notices.FlushOutput()) return status;
  if (notices.OutputError() == EPIPE) relay.EndByPipe();
  notices.Error(tesmarin::ErrorText::OfErrno(notices.OutputError()),
                tesmarin::Tr(tesmarin::texts::kStandardOutput));
  return kRefused;
}

tesmarin::Outcome Run(const CommandLine& line, TerminalNotices& notices,
                      const tesmarin::RunContext& context) {
  const std::string& first = line.operands[0];
  switch (line.command) {
    case CommandLine::Command::Split: {
      tesmarin::SplitRequest request{first,         line.sizeText, line.into,
                                     line.checksum, line.pieces,   line.recovery};
      request.keepAttributes = line.preserve;
      request.verifyWritten = line.verifyWritten;
      if (line.FromStandardInput()) {
        request.source = line.name;
        request.standardInput = true;
      }
      return tesmarin::Engine::Split(request, context);
    }
    case CommandLine::Command::Join: {
      tesmarin::JoinRequest request{first, line.operands[1], line.ToStandardOutput(), true};
      request.verifyWritten = line.verifyWritten;
      return tesmarin::Engine::Join(request, context);
    }
    case CommandLine::Command::Repair:
      return tesmarin::Engine::Repair({first}, context);
    default: {
      tesmarin::VerifyRequest request{first};
      request.onPiece = [&](const tesmarin::VerifyRequest::Piece& piece) {
        notices.PieceLine(piece, line.porcelain);
      };
      request.fromMedium = line.fromMedium;
      return tesmarin::Engine::Verify(request, context);
    }
  }
}

}  // namespace

int CliMain(int argc, char** argv) {
  // First of all, so that a Ctrl+C or a SIGTERM that comes while the program starts up
  // cancels the run like one that comes later, instead of killing it on the spot.
  std::stop_source stop;
  const SignalRelay relay(stop);
  tesmarin::Language::Choose("tesmarin-cli", TESMARIN_LOCALEDIR);
  const CommandLine line = CommandLine::Parse(argc, argv);
  TerminalNotices notices({line.yes, line.quiet, line.ToStandardOutput(), line.porcelain}, stop);
  switch (line.command) {
    case CommandLine::Command::Help:
      console::Write(stdout, CommandLine::Usage());
      return Finish(kOk, notices, relay);
    case CommandLine::Command::Version:
      console::Write(stdout, "tesmarin-cli " TESMARIN_VERSION "\n");
      return Finish(kOk, notices, relay);
    case CommandLine::Command::Wrong:
      console::Write(stderr,
                     "tesmarin-cli: " + line.problem + '\n' + CommandLine::TryHelp() + '\n');
      return kUsage;
    default:
      break;
  }

  // What the refusals that name nothing speak of: the file named, and the folder a
  // split writes to.
  const std::string& file = line.operands[0];
  const bool split = line.command == CommandLine::Command::Split;
  notices.Name(line.FromStandardInput() ? tesmarin::Tr(tesmarin::texts::kStandardInput) : file,
               split && !line.into.empty() ? line.into
               : line.FromStandardInput()
                   ? "."
                   : tesmarin::PathRules::FolderOrDot(tesmarin::PathRules::Directory(file)));
  const tesmarin::Outcome outcome = Run(line, notices, {notices, stop.get_token()});

  using Kind = tesmarin::Outcome::Kind;
  // A signal that stopped the run, whatever ended it: a question that Ctrl+C ended was
  // answered No, and a pipe's reader that the same Ctrl+C ended went away.
  if (outcome.kind != Kind::Done && relay.Received() != 0) {
    notices.End(false);
    notices.Error(tesmarin::Tr(tesmarin::texts::kCancelled));
    std::fflush(stdout);
    SignalRelay::EndBy(relay.Received());
  }
  // Nobody reads the output any more: nothing to say, and nobody to say it to.
  if (notices.OutputError() == EPIPE || (outcome.kind == Kind::Failed && outcome.err == EPIPE))
    relay.EndByPipe();
  notices.End(outcome.kind == Kind::Done);
  if (outcome.kind == Kind::Cancelled) notices.Error(tesmarin::Tr(tesmarin::texts::kCancelled));
  if (outcome.kind == Kind::Failed) notices.Error(outcome.errorText, outcome.file);
  return Finish(outcome.kind == Kind::Done ? kOk : kRefused, notices, relay);
}
