#pragma once

#include <cstdint>
#include <string>

namespace tesmarin {

// A moment as a file system records it: whole seconds since 1970-01-01 00:00 UTC, rounded
// down (so negative before then), and the nanoseconds after them, below 10^9.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

// Which file an entry is, whatever name it goes by: the volume it lies on and its number
// there. Two names with one FileId are one file.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t number = 0;
  bool operator==(const FileId&) const = default;
};

// What the system says of a file, as far as a run asks: its kind, its length, its two
// times, which file it is, whose it is and its mode.
struct FileFacts {
  enum class Kind {
    Regular,
    Folder,
    Link,   // a symbolic link, looked at itself rather than followed
    Other,  // a FIFO, a device, a socket: never a piece, never waited on
  };
  // The mode's bits, numbered as POSIX numbers them: read, write and execute for the
  // owner, the group and others, and the sticky and set-id bits above them.
  static constexpr std::uint32_t kPermissionBits = 07777;
  static constexpr std::uint32_t kWriteBits = 0222;
  static constexpr std::uint32_t kReadBits = 0444;
  static constexpr std::uint32_t kOthersWrite = 0002;
  static constexpr std::uint32_t kSticky = 01000;

  Kind kind = Kind::Other;
  std::uint64_t size = 0;
  FileTime modified;  // when its data last changed
  FileTime changed;   // when its data or its entry (mode, owner, names) last changed
  FileId id;
  std::uint32_t owner = 0;  // the user and group it belongs to, as the system numbers them
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // kPermissionBits

  bool IsRegular() const { return kind == Kind::Regular; }
  bool IsFolder() const { return kind == Kind::Folder; }
  bool IsLink() const { return kind == Kind::Link; }
  // No write bit at all: a property of the file, not of who asks (root may still write).
  bool ReadOnly() const { return (mode & kWriteBits) == 0; }
  bool SameFile(const FileFacts& other) const { return id == other.id; }

  // Its length, modification and change times, folded into 64 bits: for a run that must
  // remember many files it read and tell, when it opens one again, whether it is still as
  // it read it. A file put in its place has its own change time. The file's number is
  // left out: FUSE media may number a file anew once the kernel has forgotten it.
  std::uint64_t Stamp() const noexcept {
    std::uint64_t stamp = 0xcbf29ce484222325;  // FNV-1a over each field's 64 bits
    for (const auto field :
         {size, static_cast<std::uint64_t>(modified.seconds), std::uint64_t{modified.nanoseconds},
          static_cast<std::uint64_t>(changed.seconds), std::uint64_t{changed.nanoseconds}})
      for (int b = 0; b < 64; b += 8) stamp = (stamp ^ ((field >> b) & 0xff)) * 0x100000001b3;
    return stamp;
  }
};

// The file system that holds a folder, as far as a run must know it: media whose limits
// or habits a run works around.
struct FolderFacts {
  enum class FileSystem {
    Other,
    Fat,    // FAT12/16/32 through the kernel (vfat, msdos): files below 4 GiB
    Exfat,  // through the kernel
    Fuse,   // any file system served by a FUSE program: fuseType says which
  };
  FileSystem fileSystem = FileSystem::Other;
  // The mount table's type of a FUSE file system ("fuse.fusefat", "fuseblk"), or "".
  std::string fuseType;
  // Mounted read-only: nothing can be written there, whatever the modes say.
  bool readOnly = false;
};

}  // namespace tesmarin
