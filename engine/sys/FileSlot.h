#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/sys/FileAttributes.h"
#include "engine/sys/FileFacts.h"
#include "engine/sys/UniqueFd.h"

namespace tesmarin {

// One file of the transfer state: a path, and while open a descriptor with the slot's
// own position. Reads and writes go to that position (explicit offsets, also for a copy
// in the kernel), so the descriptor's own offset plays no part.
//
// Every failure throws IoError for the slot's path. A slot is bound only while closed.
class FileSlot {
 public:
  FileSlot() = default;
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;
  ~FileSlot() = default;  // closes quietly, as CloseQuietly

  // Names a path; the slot stays closed.
  void Bind(std::string path);
  // Opens the named, existing file for reading at position 0, and tells the system that
  // it will be read front to back. Nothing here ever writes an input. Something that is
  // no regular file (a FIFO or a device put in a file's place) is never waited on: it
  // fails with "File access denied". The file's facts as opened are kept (Opened).
  void OpenExisting();
  // Opens the file that other has open, by another descriptor of the same open file: a
  // second worker reads exactly what the first one does, whatever takes the name meanwhile.
  void OpenSame(const FileSlot& other);
  // Creates the named file, which must not exist yet, for writing (and reading back what
  // was written, to hash it) at position 0, with the mode a plain create gives (0666 less
  // the umask), or, when it stands in for an old file, with that file's mode and, where
  // we may, its owner and group: what rewriting the old file in place would have kept.
  // createMode is what a plain create gives (CreateMode), so that a file that needs no
  // change costs no call.
  void Create(const FileFacts* replacing = nullptr, std::uint32_t createMode = 0);
  // The mode a plain create gives now: 0666 less the umask.
  [[nodiscard]] static std::uint32_t CreateMode();
  // The process's umask.
  [[nodiscard]] static std::uint32_t Umask();
  // Gives the open file the modification time and permission bits of attributes, the
  // bits within the umask, as a copy that keeps them does without root: the file comes
  // back as it was, and no more open than the user lets new files be. Call after the
  // last write, which would move the time again, and sync with Sync.
  void Restore(const FileAttributes& attributes);

  // Reads up to count bytes at the position into buf; answers the number delivered, 0 at
  // the end of the file.
  [[nodiscard]] std::size_t Read(std::byte* buf, std::size_t count);
  // Writes all count bytes of buf at the position, retrying short writes; a write that
  // stores nothing fails with "Disk full".
  void WriteAll(const std::byte* buf, std::size_t count);

  [[nodiscard]] std::uint64_t Length() const;
  // The facts of the file when OpenExisting opened it.
  const FileFacts& Opened() const { return opened_; }
  // Whether the file is still as it was opened: the same length, and neither its data
  // (modification time) nor its entry (change time) changed since (FileFacts::Stamp).
  // One look at the open file. A file rewritten in place without a change of length shows
  // in its times; only a writer that puts both times back, which needs root and a clock
  // set back, goes unseen.
  [[nodiscard]] bool Unchanged() const;
  // Another descriptor of the open file, its own: a hasher can read the file back while
  // this slot goes on or closes.
  [[nodiscard]] UniqueFd Duplicate() const;
  // Starts writing the file's data to the device and returns at once, so that a later
  // sync finds little left to do. Only a hint: a failure here is no error.
  void StartWriteback() noexcept;
  // Puts the file's data on the device.
  void DataSync();
  // Puts the file's data and its attributes (mode, times) on the device.
  void Sync();
  // Closes the file, reporting a failed close.
  void Close();
  // Closes the file if open, ignoring any failure: the clean-up after an error, which
  // must not hide the error that stopped the operation.
  void CloseQuietly() noexcept { fd_.Reset(); }

  bool IsOpen() const { return fd_.Valid(); }
  const std::string& Path() const { return path_; }
  int Fd() const { return fd_.Get(); }
  std::uint64_t& Position() { return position_; }

  [[noreturn]] void Fail(int err) const;

 private:
  std::string path_;
  UniqueFd fd_;
  std::uint64_t position_ = 0;
  FileFacts opened_;
};

}  // namespace tesmarin
