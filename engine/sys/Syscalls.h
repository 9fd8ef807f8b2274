#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/sys/FileFacts.h"

namespace tesmarin {

// How Open and Create open a file: for what, and with which precautions. One access,
// and any of the flags after it.
enum class OpenMode : unsigned {
  Read = 0,
  Write = 1,
  ReadWrite = 2,
  // Never waits: a FIFO or a device put where a file was expected answers at once. A
  // regular file is not affected.
  NonBlocking = 1u << 2,
  // A symbolic link in the name's place is refused (ELOOP) rather than followed.
  NoFollow = 1u << 3,
  // Create only: fails with EEXIST where anything has the name, a dangling link too.
  Exclusive = 1u << 4,
};
constexpr OpenMode operator|(OpenMode a, OpenMode b) {
  return static_cast<OpenMode>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// Whether mode has flag, one of the flags after the access.
constexpr bool Has(OpenMode mode, OpenMode flag) {
  return (static_cast<unsigned>(mode) & static_cast<unsigned>(flag)) != 0;
}
constexpr OpenMode AccessOf(OpenMode mode) {
  return static_cast<OpenMode>(static_cast<unsigned>(mode) & 3u);
}

// A lock that a whole open file holds: many may share it, one may hold it alone.
enum class LockMode { Shared, Exclusive };

// What a run tells the system of how it will read a file: only ever a hint.
enum class Advice {
  Sequential,  // front to back: read ahead further
  WillNeed,    // these bytes soon: read them into the page cache now
  DontNeed,    // not again: let their clean pages go from the page cache
};

// Every system call the engine makes, behind types of its own, each retried when a signal
// interrupted it (close excepted: the descriptor is released even then, so a retry could
// close someone else's file), and each that can fail passing through the fault seam
// (FaultSeam) under its kind. They answer like the calls they stand for: 0 or a count,
// and -1 with errno on failure. errno's numbers (<cerrno>) are the engine's error numbers
// on every system: an implementation for another system gives its own errors those names.
// The implementation beside this file is the POSIX one (SyscallsPosix.cpp), for Linux.
//
// A descriptor is an int, owned by whoever receives it (UniqueFd, FileSlot), and closed
// through Close.
class Syscalls {
 public:
  // Open: an existing file. Kind Open.
  [[nodiscard]] static int Open(const char* path, OpenMode mode);
  // A folder for reading: to sync it, or to mark it for a reader (MarkFolder). Kind
  // OpenFolder.
  [[nodiscard]] static int OpenFolder(const char* path);
  // A file created with the permission bits less the umask where nothing has the name,
  // or, unless Exclusive, the existing one. Kind Create.
  [[nodiscard]] static int Create(const char* path, OpenMode mode, std::uint32_t permissions);
  // A second descriptor of the same open file: its own to close, sharing the file, its
  // access and its locks. Kind Duplicate.
  [[nodiscard]] static int Duplicate(int fd);

  // At an explicit offset, which the descriptor keeps no record of. Kinds Read, Write.
  [[nodiscard]] static std::int64_t Pread(int fd, void* buf, std::size_t count,
                                          std::uint64_t offset);
  [[nodiscard]] static std::int64_t Pwrite(int fd, const void* buf, std::size_t count,
                                           std::uint64_t offset);
  // At the descriptor's own position: a stream (a pipe, a terminal), which has no other.
  [[nodiscard]] static std::int64_t Read(int fd, void* buf, std::size_t count);
  [[nodiscard]] static std::int64_t Write(int fd, const void* buf, std::size_t count);
  // count bytes of the file in from inOffset on to the stream or file out, moved in the
  // kernel; inOffset moves past what was sent. Kind Copy.
  [[nodiscard]] static std::int64_t SendFile(int out, int in, std::uint64_t& inOffset,
                                             std::size_t count);
  // count bytes from in at inOffset to out at outOffset, in the kernel; both offsets move
  // past what was copied. Kind Copy.
  [[nodiscard]] static std::int64_t CopyFileRange(int in, std::uint64_t& inOffset, int out,
                                                  std::uint64_t& outOffset, std::size_t count);

  [[nodiscard]] static int Rename(const char* from, const char* to);
  // A second name for an existing file. Filesystems without hard links (FAT, exFAT)
  // answer EPERM or EOPNOTSUPP.
  [[nodiscard]] static int Link(const char* existing, const char* name);
  // Not [[nodiscard]]: a clean-up may leave a name it could not remove for the next run.
  static int Unlink(const char* path);
  // A failing close still releases the descriptor. Kind Close.
  static int Close(int fd);

  // The file's data and attributes on the device (Fsync), or its data (Fdatasync). Kind
  // Fsync for both.
  [[nodiscard]] static int Fsync(int fd);
  [[nodiscard]] static int Fdatasync(int fd);
  // Everything written to the filesystem that holds fd, data and names, on the device.
  [[nodiscard]] static int Syncfs(int fd);
  // Starts writing the file's dirty pages to the device without waiting for them: a hint.
  // Kind Writeback.
  static int StartWriteback(int fd);
  // A new file this long starts its write-back as soon as it is whole, so that the one
  // sync before a commit finds little left; smaller ones are left to that sync, which
  // writes them together more cheaply.
  static constexpr std::uint64_t kEarlyWritebackFrom = std::uint64_t{1} << 20;

  // The file's permission bits (FileFacts::kPermissionBits). Kind Chmod, as the two after.
  [[nodiscard]] static int Fchmod(int fd, std::uint32_t mode);
  // The file's modification time; its access time stays.
  [[nodiscard]] static int SetModified(int fd, FileTime modified);
  // The file's owner, where one is given, and its group.
  [[nodiscard]] static int Fchown(int fd, std::optional<std::uint32_t> owner, std::uint32_t group);

  // The open file's lock in mode, never waiting: -1 with EWOULDBLOCK while another open
  // file holds it against this mode. Kind Lock, as the two after.
  [[nodiscard]] static int Lock(int fd, LockMode mode);
  // A reader's mark on byte `at` of an open folder (a shared lock of that byte, which the
  // open file holds, as its Lock): -1 where the filesystem keeps no such locks.
  [[nodiscard]] static int MarkFolder(int folder, std::uint64_t at);
  // Whether some open file holds a mark on byte `at` of the folder.
  [[nodiscard]] static int FolderMarked(int folder, std::uint64_t at, bool& marked);

  // The facts of an open file. Kind Status.
  [[nodiscard]] static int Status(int fd, FileFacts& facts);

  // Looks at paths without opening them; kind Lookup for all of these.
  // The facts of path, following links or of the name itself.
  [[nodiscard]] static int Lookup(const char* path, bool followLinks, FileFacts& facts);
  // Calls visit with every name in the folder, "." and ".." among them, in no order.
  [[nodiscard]] static int ReadFolder(const char* path,
                                      const std::function<void(const char* name)>& visit);
  // What the symbolic link at path names.
  [[nodiscard]] static int ReadLink(const char* path, std::string& target);
  // path with every link and "." or ".." resolved.
  [[nodiscard]] static int RealPath(const char* path, std::string& resolved);
  // Whether this process may write into path (root too is refused on read-only media).
  [[nodiscard]] static int MayWrite(const char* path);
  // The file system that holds path.
  [[nodiscard]] static int FolderOf(const char* path, FolderFacts& facts);

  // Bytes available to unprivileged users on the filesystem holding path; nothing where
  // the filesystem reports no size at all (FAT through FUSE). Kind Statvfs.
  [[nodiscard]] static int FreeSpace(const char* path, std::optional<std::uint64_t>& bytes);

  // Tells the system how bytes [offset, offset + length) of fd will be read (length 0: to
  // the end). A failure changes nothing and is not reported. Kind Advise.
  static void Advise(int fd, std::uint64_t offset, std::uint64_t length, Advice advice);
  // Whether any page of fd's first length bytes is held in memory, asked without reading
  // any into it. Where that cannot be told, the answer is yes: a reader that relies on a
  // no would trust the medium for bytes it never read from it. Kind Status.
  [[nodiscard]] static bool AnyResident(int fd, std::uint64_t length);

  // Facts of the process, which cannot fail, and so pass no seam.
  // The permission bits that new files do not get.
  static std::uint32_t Umask();
  // The user and group the process acts as (0 is root's).
  static std::uint32_t EffectiveUser();
  static std::uint32_t EffectiveGroup();
  static std::size_t PageSize();
  // Whether fd is a terminal.
  static bool IsTerminal(int fd);
  // The longest file name, and the longest path, that the system takes.
  static std::size_t LongestName();
  static std::size_t LongestPath();
};

}  // namespace tesmarin
