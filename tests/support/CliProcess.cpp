/*
 * Starts the command-line program or another one as a child process, feeds it input, and collects
 * its output and how it ended. The one-shot runs go through Spawn, which forks, moves data through
 * pipes in a poll loop and then reaps the child. RunOnTerminal does the same over a pseudo
 * terminal, answering prompts as they appear. Start hands back a running child, and Fed keeps its
 * pipes open between calls until Finish drains and reaps it. A child that fails before its program
 * runs reports that through exit codes 125 to 127.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tesmarin::testing {

namespace {

// The vector holds pointers into the given strings, so program, args and wrapper must outlive it.
// That is why callers without a program parameter keep Program() in a local first. A wrapper comes
// before the program, which then becomes one of the wrapper's arguments; the closing null is what
// execvp stops at.
std::vector<char*> Argv(const std::vector<std::string>& args, const std::string& program,
                        const std::vector<std::string>& wrapper = {}) {
  std::vector<char*> argv;
  for (const std::string& w : wrapper) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In the child: stdin from /dev/null unless given, then exec. Never returns.
[[noreturn]] void Exec(const std::vector<char*>& argv, const std::string& workDir,
                       bool inputGiven = false) {
  if (!inputGiven) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
  }
  // 126 means the working directory could not be entered, 127 that the program could not be
  // started. _exit skips the exit handlers and stream buffers copied from the parent test.
  if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

std::string CliProcess::Program() {
  return TESMARIN_CLI_PATH;
}

// The prefix goes before each line of a message, not just the first: text "a\nb" about "x" gives
// "tesmarin-cli: x: a\n" and "tesmarin-cli: x: b\n". Empty text still gives one prefixed line.
std::string CliProcess::Refusal(const std::string& text, const std::string& about) {
  std::string lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines += "tesmarin-cli: " + (about.empty() ? "" : about + ": ") +
             text.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::string CliProcess::UsageError(const std::string& problem) {
  return "tesmarin-cli: " + problem + "\nTry 'tesmarin-cli --help'.\n";
}

CliProcess::Result CliProcess::Run(const std::vector<std::string>& args, const std::string& workDir,
                                   const std::vector<std::string>& wrapper) {
  return RunProgram(Program(), args, workDir, wrapper);
}

CliProcess::Result CliProcess::RunProgram(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::string& workDir,
                                          const std::vector<std::string>& wrapper) {
  return Spawn(program, args, workDir, {}, wrapper);
}

CliProcess::Result CliProcess::Run(const std::vector<std::string>& args, const std::string& workDir,
                                   const Io& io, const std::vector<std::string>& wrapper) {
  return Spawn(Program(), args, workDir, io, wrapper);
}

// Meant as a wrapper: Argv puts the program right after the script, so the shell sees its path as
// $0 and its arguments as "$@". The exec replaces the shell, so the pid waited for is the
// program's own.
std::vector<std::string> CliProcess::Ignoring(const std::string& signals) {
  // The shell's trap '' sets the signals' action to ignore, which exec keeps.
  return {"sh", "-c", "trap '' " + signals + "; exec \"$0\" \"$@\""};
}

CliProcess::Result CliProcess::Spawn(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& workDir, const Io& io,
                                     const std::vector<std::string>& wrapper) {
  // An end left at -1 is not in use; poll skips negative descriptors and reports no events for
  // them. O_CLOEXEC closes the original ends at exec, while the copies dup2 makes stay open.
  // Otherwise the program would hold the write end of its own input and never see it end.
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  if ((io.inputPipe && ::pipe2(inPipe, O_CLOEXEC) != 0) ||
      (io.outputFile.empty() && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
      ::pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  const auto argv = Argv(args, program, wrapper);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!io.outputFile.empty()) {
      // Opened without O_CREAT, so the file must already exist; if it cannot be opened the child
      // ends with 125.
      const int out = ::open(io.outputFile.c_str(), O_WRONLY);
      if (out < 0) ::_exit(125);
      ::dup2(out, STDOUT_FILENO);
    } else {
      ::dup2(outPipe[1], STDOUT_FILENO);
    }
    ::dup2(errPipe[1], STDERR_FILENO);
    if (io.inputPipe) {
      ::dup2(inPipe[0], STDIN_FILENO);
    } else if (!io.inputFile.empty()) {
      const int in = ::open(io.inputFile.c_str(), O_RDONLY);
      if (in < 0) ::_exit(125);
      ::dup2(in, STDIN_FILENO);
    }
    Exec(argv, workDir, io.inputPipe || !io.inputFile.empty());
  }
  // The parent gives up the child's ends. While it held a write end itself, reading the outputs
  // would never reach their end.
  if (io.inputPipe) ::close(inPipe[0]);
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  ::close(errPipe[1]);

  Result result;
  // Standard output, standard error, and the input still to write.
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  std::size_t written = 0;
  // With nothing to write, the program gets the end of its input at once.
  if (fds[2].fd >= 0 && io.input.empty()) {
    ::close(fds[2].fd);
    fds[2].fd = -1;
  }
  const auto open = [&] { return fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0; };
  while (open()) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(fds[2].fd, io.input.data() + written,
                                std::min<std::size_t>(io.input.size() - written, 65536));
      if (n > 0) written += static_cast<std::size_t>(n);
      // Everything written, or a program that reads no more.
      if (n <= 0 || written == io.input.size()) {
        ::close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup counts as much as data: the read then returns 0 and the descriptor is retired.
      // Left in place, it would make poll return at once again and again.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      std::size_t room = sizeof buf;
      // Standard output is kept to at most outputLimit bytes: with a limit of 100000 and 65536
      // already read, room is 34464. At the limit the read end is closed, so the program's next
      // write finds no reader. Standard error has no such limit.
      if (i == 0) room = std::min(room, io.outputLimit - result.out.size());
      const ssize_t n = ::read(fds[i].fd, buf, room);
      if (n > 0) sinks[i]->append(buf, static_cast<std::size_t>(n));
      if (n <= 0 || (i == 0 && result.out.size() >= io.outputLimit)) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  result.status = Wait(pid);
  return result;
}

// The terminal is the child's input, output and error together, so both outputs arrive mixed in
// result.out and result.err stays empty.
CliProcess::Result CliProcess::RunOnTerminal(const std::vector<std::string>& args,
                                             const std::string& workDir,
                                             const std::vector<Step>& steps) {
  const std::string program = Program();
  const auto argv = Argv(args, program);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  Result result;
  std::size_t step = 0;
  for (;;) {
    // The search covers the whole output so far, not just what came after the previous step. Two
    // steps waiting for the same text are therefore both typed at its first appearance.
    if (step < steps.size() && result.out.find(steps[step].waitFor) != std::string::npos) {
      const std::string& keys = steps[step++].keys;
      if (::write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
      continue;
    }
    pollfd in{terminal, POLLIN, 0};
    if (::poll(&in, 1, 30000) <= 0) break;  // a program that hangs ends the test, not CI
    char buf[4096];
    const ssize_t n = ::read(terminal, buf, sizeof buf);
    // On Linux the read fails with EIO, rather than returning 0, once the program's side is
    // closed.
    if (n <= 0) break;  // the program has closed the terminal
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(terminal);
  // Closing the terminal has sent a hangup signal to a program still running, which ends it by
  // default, with status 129.
  result.status = Wait(pid);
  return result;
}

// Returns without waiting, so the caller has to reap the child.
pid_t CliProcess::Start(const std::vector<std::string>& args) {
  const std::string program = Program();
  const auto argv = Argv(args, program);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    Exec(argv, "");
  }
  return pid;
}

CliProcess::Fed::Fed(const std::vector<std::string>& args, const std::string& workDir,
                     const std::vector<std::string>& wrapper) {
  int in[2];
  int out[2];
  int err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  const std::string program = Program();
  const auto argv = Argv(args, program, wrapper);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    Exec(argv, workDir, true);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
}

CliProcess::Fed::~Fed() {
  // Finish sets pid_ to -1, so a child already finished is not waited for twice.
  if (pid_ > 0) Finish();
}

// Blocks while the pipe is full. False means the input took no more, and part of bytes may have
// been written by then.
bool CliProcess::Fed::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Can be repeated: the -1 keeps a second call from closing a descriptor number that has since been
// reused.
void CliProcess::Fed::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// Without closeInput, the input stays open until the program has ended, so the program must end by
// itself and not wait for the end of its input. Call it once, as it closes both output
// descriptors.
CliProcess::Result CliProcess::Fed::Finish(bool closeInput) {
  if (closeInput) CloseInput();
  Result result;
  for (const auto& [fd, sink] : {std::pair{output_, &result.out}, std::pair{error_, &result.err}}) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) sink->append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  }
  result.status = Wait(pid_);
  pid_ = -1;
  CloseInput();
  return result;
}

// A death by signal is reported as shells do, 128 plus the signal number: SIGINT, 2, gives 130.
int CliProcess::Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace tesmarin::testing
