// A medium that lies about what it holds, as cheap USB sticks do: a FUSE view of BACKING
// at MOUNTPOINT that takes every write and keeps names, lengths and times faithfully, but
// whose bytes past its real capacity do not read back as written. Each 4 KiB block a file
// is given is placed at the next free block of the "device" when it is first written;
// blocks placed at or past CAPACITY bytes read back, in mode
//   wrap   as the block that lies CAPACITY bytes before them on the device (a stick that
//          reports more than it holds drops the high bits of the address),
//   zeros  as zeros (one that drops what it cannot hold),
// and in mode
//   flip   every block reads back as written, but every N-th block read has one byte
//          changed (a failing medium), whatever the capacity.
// The kernel's page cache sits above the view, as above a real device: a read of what was
// just written comes from memory until those pages are dropped. Used by the tests of the
// read-back after a split; never installed.
//
//   tesmarin-lyingdisk BACKING MOUNTPOINT wrap|zeros|flip CAPACITY_OR_N [FUSE options]
//
// With --image, the view is a device itself: one file, MOUNTPOINT/disk, of CLAIMED bytes,
// whose bytes past the REAL bytes of the file IMAGE are, in mode wrap, those CAPACITY
// earlier (a write there overwrites them) and, in mode zeros, dropped. A loop device over
// it carries a real file system (FAT, made by mkfs.vfat), whose driver keeps what it wrote
// in the page cache as it would for a stick:
//
//   tesmarin-lyingdisk --image IMAGE CLAIMED MOUNTPOINT wrap|zeros [FUSE options]
#define FUSE_USE_VERSION 26

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t kBlock = 4096;

enum class Mode { Wrap, Zeros, Flip };

std::string backing;
Mode mode = Mode::Wrap;
std::uint64_t capacityBlocks = 0;  // wrap, zeros
std::uint64_t flipEvery = 0;       // flip

std::mutex mutex;
// Where each written block of a file (by its inode, which a rename keeps) lies on the
// device, and what lies at each device block.
std::map<std::pair<ino_t, std::uint64_t>, std::uint64_t> placed;
std::vector<std::pair<ino_t, std::uint64_t>> device;
// A path of each inode, for reading the block another file holds.
std::map<ino_t, std::string> pathOf;
std::uint64_t blocksRead = 0;

// --image: the real bytes, and the size the device claims.
int image = -1;
std::uint64_t imageReal = 0;
std::uint64_t imageClaimed = 0;
constexpr char kDisk[] = "/disk";

int ImageGetAttr(const char* path, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kDisk) != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0600;
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(imageClaimed);
  return 0;
}

int ImageReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0);
  fill(buffer, "..", nullptr, 0);
  fill(buffer, kDisk + 1, nullptr, 0);
  return 0;
}

int ImageOpen(const char* path, fuse_file_info* info) {
  if (std::strcmp(path, kDisk) != 0) return -ENOENT;
  info->direct_io = 1;  // the loop device above caches; this layer is the device
  return 0;
}

// Runs io over the parts of [offset, offset + size) that the device really holds, at
// their real offsets; answers the bytes that lie beyond (dropped, or zeros).
template <typename Io>
int ImageIo(std::size_t size, off_t offset, Io io) {
  std::uint64_t at = static_cast<std::uint64_t>(offset);
  if (at >= imageClaimed) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, imageClaimed - at));
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t here = at + done;
    std::size_t part = size - done;
    if (here < imageReal) {
      part = static_cast<std::size_t>(std::min<std::uint64_t>(part, imageReal - here));
      if (io(done, part, here, true) < 0) return -errno;
    } else if (mode == Mode::Wrap) {
      const std::uint64_t real = here % imageReal;
      part = static_cast<std::size_t>(std::min<std::uint64_t>(part, imageReal - real));
      if (io(done, part, real, true) < 0) return -errno;
    } else {
      io(done, part, here, false);
    }
    done += part;
  }
  return static_cast<int>(size);
}

int ImageRead(const char*, char* out, std::size_t size, off_t offset, fuse_file_info*) {
  return ImageIo(size, offset, [out](std::size_t done, std::size_t part, std::uint64_t real,
                                     bool held) -> ssize_t {
    if (!held) {
      std::memset(out + done, 0, part);
      return 0;
    }
    return ::pread(image, out + done, part, static_cast<off_t>(real));
  });
}

int ImageWrite(const char*, const char* data, std::size_t size, off_t offset, fuse_file_info*) {
  return ImageIo(size, offset, [data](std::size_t done, std::size_t part, std::uint64_t real,
                                      bool held) -> ssize_t {
    return held ? ::pwrite(image, data + done, part, static_cast<off_t>(real)) : 0;
  });
}

int ImageFsync(const char*, int, fuse_file_info*) {
  return ::fsync(image) != 0 ? -errno : 0;
}

std::string Real(const char* path) {
  return backing + path;
}

int Fail() {
  return -errno;
}

void Remember(const char* path) {
  struct stat st {};
  if (::lstat(Real(path).c_str(), &st) == 0) pathOf[st.st_ino] = Real(path);
}

int GetAttr(const char* path, struct stat* st) {
  return ::lstat(Real(path).c_str(), st) != 0 ? Fail() : 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*) {
  DIR* dir = ::opendir(Real(path).c_str());
  if (dir == nullptr) return Fail();
  while (const dirent* entry = ::readdir(dir)) fill(buffer, entry->d_name, nullptr, 0);
  ::closedir(dir);
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  const int fd = ::open(Real(path).c_str(), info->flags & ~O_CREAT & ~O_EXCL & ~O_DIRECT);
  if (fd < 0) return Fail();
  info->fh = static_cast<std::uint64_t>(fd);
  std::lock_guard lock(mutex);
  Remember(path);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* info) {
  const int fd = ::open(Real(path).c_str(), (info->flags | O_CREAT) & ~O_DIRECT, mode);
  if (fd < 0) return Fail();
  info->fh = static_cast<std::uint64_t>(fd);
  std::lock_guard lock(mutex);
  Remember(path);
  return 0;
}

int Write(const char*, const char* data, std::size_t size, off_t offset, fuse_file_info* info) {
  const int fd = static_cast<int>(info->fh);
  const ssize_t put = ::pwrite(fd, data, size, offset);
  if (put < 0) return Fail();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail();
  std::lock_guard lock(mutex);
  const std::uint64_t first = static_cast<std::uint64_t>(offset) / kBlock;
  const std::uint64_t last = (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(put) + kBlock - 1) / kBlock;
  for (std::uint64_t b = first; b < last; ++b)
    if (placed.emplace(std::make_pair(st.st_ino, b), device.size()).second)
      device.emplace_back(st.st_ino, b);
  return static_cast<int>(put);
}

// What the device gives for block b of the file at fd (inode ino), into out.
void Lie(int fd, ino_t ino, std::uint64_t b, char* out, std::size_t at, std::size_t length) {
  const auto where = placed.find({ino, b});
  if (mode == Mode::Flip) {
    if (flipEvery > 0 && ++blocksRead % flipEvery == 0 && length > 0) out[0] ^= 0x20;
    return;
  }
  if (where == placed.end() || where->second < capacityBlocks) return;
  if (mode == Mode::Zeros) {
    std::memset(out, 0, length);
    return;
  }
  // Wrap: the device block CAPACITY earlier, wherever it belongs now.
  const auto& [otherIno, otherBlock] = device[where->second % capacityBlocks];
  char block[kBlock] = {};
  const auto path = pathOf.find(otherIno);
  int other = fd;
  if (otherIno != ino)
    other = path == pathOf.end() ? -1 : ::open(path->second.c_str(), O_RDONLY);
  if (other >= 0) {
    if (::pread(other, block, kBlock, static_cast<off_t>(otherBlock * kBlock)) < 0)
      std::memset(block, 0, kBlock);
    if (other != fd) ::close(other);
  }
  std::memcpy(out, block + at, length);
}

int Read(const char*, char* out, std::size_t size, off_t offset, fuse_file_info* info) {
  const int fd = static_cast<int>(info->fh);
  const ssize_t got = ::pread(fd, out, size, offset);
  if (got < 0) return Fail();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail();
  std::lock_guard lock(mutex);
  std::uint64_t position = static_cast<std::uint64_t>(offset);
  const std::uint64_t end = position + static_cast<std::uint64_t>(got);
  while (position < end) {
    const std::uint64_t b = position / kBlock;
    const std::size_t at = static_cast<std::size_t>(position % kBlock);
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock - at, end - position));
    Lie(fd, st.st_ino, b, out + (position - static_cast<std::uint64_t>(offset)), at, length);
    position += length;
  }
  return static_cast<int>(got);
}

int Release(const char*, fuse_file_info* info) {
  ::close(static_cast<int>(info->fh));
  return 0;
}

int Fsync(const char*, int dataOnly, fuse_file_info* info) {
  const int fd = static_cast<int>(info->fh);
  return (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) != 0 ? Fail() : 0;
}

int Truncate(const char* path, off_t length) {
  return ::truncate(Real(path).c_str(), length) != 0 ? Fail() : 0;
}

int Ftruncate(const char*, off_t length, fuse_file_info* info) {
  return ::ftruncate(static_cast<int>(info->fh), length) != 0 ? Fail() : 0;
}

int Unlink(const char* path) {
  return ::unlink(Real(path).c_str()) != 0 ? Fail() : 0;
}

int Rename(const char* from, const char* to) {
  if (::rename(Real(from).c_str(), Real(to).c_str()) != 0) return Fail();
  std::lock_guard lock(mutex);
  Remember(to);
  return 0;
}

int Link(const char* from, const char* to) {
  return ::link(Real(from).c_str(), Real(to).c_str()) != 0 ? Fail() : 0;
}

int MkDir(const char* path, mode_t mode) {
  return ::mkdir(Real(path).c_str(), mode) != 0 ? Fail() : 0;
}

int RmDir(const char* path) {
  return ::rmdir(Real(path).c_str()) != 0 ? Fail() : 0;
}

int Chmod(const char* path, mode_t mode) {
  return ::chmod(Real(path).c_str(), mode) != 0 ? Fail() : 0;
}

int Chown(const char* path, uid_t uid, gid_t gid) {
  return ::lchown(Real(path).c_str(), uid, gid) != 0 ? Fail() : 0;
}

int Utimens(const char* path, const struct timespec times[2]) {
  return ::utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ? Fail() : 0;
}

int StatFs(const char* path, struct statvfs* out) {
  return ::statvfs(Real(path).c_str(), out) != 0 ? Fail() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--image") {
    image = ::open(argv[2], O_RDWR);
    struct stat st {};
    if (image < 0 || ::fstat(image, &st) != 0 || st.st_size <= 0) return 2;
    imageReal = static_cast<std::uint64_t>(st.st_size);
    imageClaimed = std::strtoull(argv[3], nullptr, 10);
    const std::string how = argc > 5 ? argv[5] : "";
    if (how != "wrap" && how != "zeros") return 2;
    mode = how == "wrap" ? Mode::Wrap : Mode::Zeros;
    fuse_operations ops{};
    ops.getattr = ImageGetAttr;
    ops.readdir = ImageReadDir;
    ops.open = ImageOpen;
    ops.read = ImageRead;
    ops.write = ImageWrite;
    ops.fsync = ImageFsync;
    std::vector<char*> args{argv[0], argv[4]};
    for (int i = 6; i < argc; ++i) args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT wrap|zeros|flip CAPACITY_OR_N [FUSE options]\n",
                 argv[0]);
    return 2;
  }
  backing = argv[1];
  const std::string how = argv[3];
  const std::uint64_t number = std::strtoull(argv[4], nullptr, 10);
  if (how == "wrap" || how == "zeros") {
    mode = how == "wrap" ? Mode::Wrap : Mode::Zeros;
    capacityBlocks = number / kBlock;
    if (capacityBlocks == 0) return 2;
  } else if (how == "flip") {
    mode = Mode::Flip;
    flipEvery = number;
  } else {
    return 2;
  }
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.truncate = Truncate;
  ops.ftruncate = Ftruncate;
  ops.unlink = Unlink;
  ops.rename = Rename;
  ops.link = Link;
  ops.mkdir = MkDir;
  ops.rmdir = RmDir;
  ops.chmod = Chmod;
  ops.chown = Chown;
  ops.utimens = Utimens;
  ops.statfs = StatFs;
  std::vector<char*> args{argv[0], argv[2]};
  for (int i = 5; i < argc; ++i) args.push_back(argv[i]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
