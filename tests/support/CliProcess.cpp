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

std::vector<char*> Argv(const std::vector<std::string>& args, const std::string& program,
                        const std::vector<std::string>& wrapper = {}) {
  std::vector<char*> argv;
  for (const std::string& w : wrapper) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In the child: stdin from /dev/null, then exec. Never returns.
[[noreturn]] void Exec(const std::vector<char*>& argv, const std::string& workDir) {
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, STDIN_FILENO);
  if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

std::string CliProcess::Program() {
  return TESMARIN_CLI_PATH;
}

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
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
  const auto argv = Argv(args, program, wrapper);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    Exec(argv, workDir);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  Result result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  result.status = Wait(pid);
  return result;
}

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
    if (step < steps.size() && result.out.find(steps[step].waitFor) != std::string::npos) {
      const std::string& keys = steps[step++].keys;
      if (::write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
      continue;
    }
    pollfd in{terminal, POLLIN, 0};
    if (::poll(&in, 1, 30000) <= 0) break;  // a program that hangs ends the test, not CI
    char buf[4096];
    const ssize_t n = ::read(terminal, buf, sizeof buf);
    if (n <= 0) break;  // the program has closed the terminal
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(terminal);
  result.status = Wait(pid);
  return result;
}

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

int CliProcess::Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace tesmarin::testing
