#pragma once

#include <sys/types.h>

#include <cstddef>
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
  // Where its standard streams lead, beyond the plain run's.
  struct Io {
    // Standard input: these bytes through a pipe, closed after them ...
    std::string input = {};
    bool inputPipe = false;
    // ... or this file, opened for reading (a folder gives reads that fail).
    std::string inputFile = {};
    // Standard output: read until this many bytes have come, then closed, as a reader
    // that has what it wanted goes away ...
    std::size_t outputLimit = static_cast<std::size_t>(-1);
    // ... or this file, opened for writing (/dev/full).
    std::string outputFile = {};
  };
  static Result Run(const std::vector<std::string>& args, const std::string& workDir, const Io& io,
                    const std::vector<std::string>& wrapper = {});
  // A wrapper that starts it with these signals ignored, as nohup or trap '' do ("HUP",
  // "PIPE").
  static std::vector<std::string> Ignoring(const std::string& signals);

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

  // A run whose standard input is a pipe that the test writes to at its own pace, so that
  // it can do something while the program waits for more. Its output is collected when it
  // ends, so it must be small (a split's words).
  class Fed {
   public:
    Fed(const std::vector<std::string>& args, const std::string& workDir,
        const std::vector<std::string>& wrapper = {});
    ~Fed();
    Fed(const Fed&) = delete;
    Fed& operator=(const Fed&) = delete;

    pid_t Pid() const { return pid_; }
    // False once the program no longer reads (it ended).
    bool Write(const std::string& bytes);
    void CloseInput();
    // Waits for the end, having closed the input first unless closeInput is false (the
    // program is to end on its own, waiting for more).
    Result Finish(bool closeInput = true);

   private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
  };

 private:
  static Result Spawn(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workDir, const Io& io,
                      const std::vector<std::string>& wrapper);
};

}  // namespace tesmarin::testing
