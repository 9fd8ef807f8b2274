// StandardStream on Windows. A pipe cannot be waited on for data together with an event,
// so a read from one looks at what the pipe holds (PeekNamedPipe) and, while it holds
// nothing, yields and then naps for a moment between looks, each nap ended early by a
// stop. Files, the console and NUL never keep a read waiting. Writes block in the
// system until the reader takes the bytes, as the contract allows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/StandardStream.h"

namespace tesmarin {

StandardStream::StandardStream(int fd, std::string name, std::stop_token stop)
    : fd_(fd), name_(std::move(name)), stop_(std::move(stop)) {
  // The C runtime opens the standard streams in text mode, where whatever else reads or
  // writes this descriptor through it would turn a set's "\n" into "\r\n" and stop at a
  // Ctrl+Z. Syscalls moves the bytes through the handle itself; the mode is this
  // process's own, so no other holder of the stream sees it change.
  _setmode(fd_, _O_BINARY);
}

void StandardStream::Wait(Ready ready) {
  OperationCancelled::ThrowIfRequested(stop_);
  if (ready == Ready::kToWrite) return;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE) return;
  // A writer that keeps up refills the pipe within a few yields; a slow one is waited
  // for in naps of a millisecond (or the system's timer tick, whichever is longer),
  // which then cost nothing against its pace.
  constexpr int kYields = 64;
  std::mutex mutex;
  std::condition_variable_any nap;
  for (int looks = 0;; ++looks) {
    DWORD available = 0;
    // A pipe whose writer is gone (or any other failure) shows in the read that follows:
    // the end of the stream, or the error.
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0)
      return;
    if (looks < kYields) {
      std::this_thread::yield();
    } else {
      std::unique_lock lock(mutex);
      nap.wait_for(lock, stop_, std::chrono::milliseconds(1), [] { return false; });
    }
    OperationCancelled::ThrowIfRequested(stop_);
  }
}

}  // namespace tesmarin
