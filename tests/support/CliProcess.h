#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tesmarin::testing {

// Runs build/tesmarin-cli with arguments, standard input from /dev/null (no terminal),
// and captures its exit status and both output streams.
class CliProcess {
 public:
  struct Result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
  };

  // The path of the built tesmarin-cli.
  static std::string Program();

  // What it writes on standard error for a refusal or an error of this text: each line
  // after "tesmarin-cli: ", and after "ABOUT: " when about is not empty (the file or
  // folder that a text naming nothing speaks of).
  static std::string Refusal(const std::string& text, const std::string& about = "");
  // The two lines of a usage error.
  static std::string UsageError(const std::string& problem);

  // wrapper: a command that runs the program, such as a namespace tool, before it.
  static Result Run(const std::vector<std::string>& args, const std::string& workDir = "",
                    const std::vector<std::string>& wrapper = {});
  // The same for another program, found on the PATH like a shell finds it.
  static Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workDir = "",
                           const std::vector<std::string>& wrapper = {});

  // Runs it on a terminal of its own (a pseudo-terminal, for standard input, output and
  // error alike), as a user at a shell does. For each step in turn, once the terminal
  // shows `waitFor`, types `keys`. out holds everything the terminal showed, err nothing.
  struct Step {
    std::string waitFor;
    std::string keys;
  };
  static Result RunOnTerminal(const std::vector<std::string>& args, const std::string& workDir,
                              const std::vector<Step>& steps);

  // Starts it without waiting; output goes to /dev/null. Wait() collects the status.
  static pid_t Start(const std::vector<std::string>& args);
  static int Wait(pid_t pid);
};

}  // namespace tesmarin::testing
