#pragma once

#include <utility>

#include "engine/sys/Syscalls.h"

namespace tesmarin {

// An open file descriptor with one owner, closed when the owner goes: no path out of a
// function, thrown or returned, can leak it. Moves hand it on; -1 stands for none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  [[nodiscard]] int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, ignoring a failure, and holds fd instead.
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) Syscalls::Close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor and answers what close answered: a write-back error shows here.
  [[nodiscard]] int Close() { return fd_ >= 0 ? Syscalls::Close(std::exchange(fd_, -1)) : 0; }

 private:
  int fd_ = -1;
};

}  // namespace tesmarin
