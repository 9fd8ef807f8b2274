#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/sys/FileAttributes.h"

namespace tesmarin {

// One file of the transfer state: a path, and while open a descriptor with the slot's
// own position. Reads and writes go to that position (pread/pwrite, copy_file_range with
// explicit offsets), so the kernel's file offset plays no part.
//
// Every failure throws IoError for the slot's path. A slot is bound only while closed.
class FileSlot {
 public:
  FileSlot() = default;
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;
  ~FileSlot();

  // Names a path; the slot stays closed.
  void Bind(std::string path);
  // Opens the named, existing file for reading at position 0, and tells the kernel that
  // it will be read front to back. Nothing here ever writes an input. Something that is
  // no regular file (a FIFO or a device put in a file's place) is never waited on: it
  // fails with "File access denied". The file's status as opened is kept (Opened).
  void OpenExisting();
  // Opens the file that other has open, by another descriptor of the same open file: a
  // second worker reads exactly what the first one does, whatever takes the name meanwhile.
  void OpenSame(const FileSlot& other);
  // Creates the named file, which must not exist yet, for writing (and reading back what
  // was written, to hash it) at position 0, with
  // the mode a plain create gives (0666 less the umask), or, when it stands in for an old
  // file, with that file's mode and, where we may, its owner and group: what rewriting
  // the old file in place would have kept. createMode is what a plain create gives
  // (CreateMode), so that a file that needs no change costs no call.
  void Create(const struct stat* replacing = nullptr, mode_t createMode = 0);
  // The mode a plain create gives now: 0666 less the umask.
  static mode_t CreateMode();
  // The process's umask.
  static mode_t Umask();
  // Gives the open file the modification time and permission bits of attributes, the
  // bits within the umask, as a copy that keeps them does without root: the file comes
  // back as it was, and no more open than the user lets new files be. Call after the
  // last write, which would move the time again, and sync with Sync.
  void Restore(const FileAttributes& attributes);

  // Reads up to count bytes at the position into buf; answers the number delivered, 0 at
  // the end of the file.
  std::size_t Read(std::byte* buf, std::size_t count);
  // Writes all count bytes of buf at the position, retrying short writes; a write that
  // stores nothing fails with "Disk full".
  void WriteAll(const std::byte* buf, std::size_t count);

  std::uint64_t Length() const;
  // The status of the file when OpenExisting opened it.
  const struct stat& Opened() const { return opened_; }
  // Whether the file is still as it was opened: the same length, and neither its data
  // (mtime) nor its inode (ctime) changed since. One fstat. A file rewritten in place
  // without a change of length shows in its times; only a writer that puts both times
  // back, which needs root and a clock set back, goes unseen.
  bool Unchanged() const;
  // What Unchanged compares (length, modification and change times), folded into 64 bits:
  // for a run that must remember many files it read earlier and tell, when it opens one
  // again, whether it is still as it read it. A file put in its place has its own change
  // time. The inode number is left out: FUSE media may number a file anew once the kernel
  // has forgotten it.
  static std::uint64_t Stamp(const struct stat& st) noexcept;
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
  void CloseQuietly() noexcept;

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  int Fd() const { return fd_; }
  off_t& Position() { return position_; }

  [[noreturn]] void Fail(int err) const;

 private:
  std::string path_;
  int fd_ = -1;
  off_t position_ = 0;
  struct stat opened_ {};
};

}  // namespace tesmarin
