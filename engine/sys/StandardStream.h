#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

#include "engine/sys/FileFacts.h"
#include "engine/sys/UniqueFd.h"

namespace tesmarin {

// Standard input or output as a run reads or writes it: a stream of unknown length (a
// pipe, a terminal, a socket, or a file the shell opened), which the run neither opened
// nor closes, and whose flags it leaves alone (they are shared with whoever else holds
// it). A wait for the stream to become readable or writable ends when the run is asked
// to stop: a split that waits for a writer with nothing to say yet is cancelled like any
// other run. A write that the stream takes only in part blocks until its reader takes
// more or goes away; a second signal ends the program even then. A descriptor that its
// owner made non-blocking is waited on as well. Every failure throws IoError under the
// stream's name.
class StandardStream {
 public:
  // The descriptors of standard input and output, as every process is given them.
  static constexpr int kInput = 0;
  static constexpr int kOutput = 1;

  // fd: the stream, which stays open; name: what the user calls it in messages.
  StandardStream(int fd, std::string name, std::stop_token stop);
  StandardStream(const StandardStream&) = delete;
  StandardStream& operator=(const StandardStream&) = delete;

  // Reads until buf holds count bytes or the stream ends; answers how many it holds.
  // Throws OperationCancelled once a stop is requested.
  [[nodiscard]] std::size_t ReadFull(std::byte* buf, std::size_t count);
  // Writes all count bytes. A reader that went away fails with EPIPE.
  void WriteAll(const std::byte* buf, std::size_t count);
  // Writes count bytes of the regular file `in` (named inName) from offset on, moving
  // them in the kernel where it can (sendfile), and through buf otherwise; offset ends
  // past them. Answers how many were written: fewer only when the file ended first. A
  // failure is the file's or the stream's, whichever failed.
  [[nodiscard]] std::size_t WriteFrom(int in, const std::string& inName, std::uint64_t& offset,
                                      std::size_t count, std::byte* buf, std::size_t bufSize);

  // The stream's facts (a regular file the shell opened shows as one).
  [[nodiscard]] FileFacts Status() const;

  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }
  // Whether the stream is a terminal: no place for a set's bytes.
  [[nodiscard]] static bool IsTerminal(int fd);

 private:
  // What a pipe is widened to: the most that pipe-max-size lets any user by default.
  static constexpr int kPipeSize = 1 << 20;

  enum class Ready { kToRead, kToWrite };
  // Waits until the stream is ready for the read or write that follows, or a stop is
  // requested (then throws OperationCancelled). Each system's file has its own.
  void Wait(Ready ready);

  int fd_;
  std::string name_;
  std::stop_token stop_;
  // Readable once a stop is requested: what a wait for the stream waits for as well
  // (an eventfd, on Linux only).
  UniqueFd wake_;
  bool sendFile_ = true;
};

}  // namespace tesmarin
