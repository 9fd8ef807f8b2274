// Syscalls on Linux: the POSIX calls, and Linux's own where POSIX has none (syncfs,
// sync_file_range, copy_file_range, sendfile, open file descriptions' range locks).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/sys/FaultSeam.h"
#include "engine/sys/FileSizeLimit.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

// Only a call that did nothing is repeated. A read of 100 bytes interrupted after 10 answers 10,
// which goes back to the caller as a short count; interrupted before the first byte it answers
// EINTR and is made again with the same arguments.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

// The access is a number in the two low bits, not a flag, hence the switch. Write | NoFollow is 1
// | 8 = 9: 9 & 3 = 1 gives O_WRONLY, and 9 & 8 is nonzero, which adds O_NOFOLLOW.
int FlagsOf(OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (AccessOf(mode)) {
    case OpenMode::Write:
      flags |= O_WRONLY;
      break;
    case OpenMode::ReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  if (Has(mode, OpenMode::NonBlocking)) flags |= O_NONBLOCK;
  if (Has(mode, OpenMode::NoFollow)) flags |= O_NOFOLLOW;
  // O_EXCL takes effect together with O_CREAT, which Create adds and Open does not.
  if (Has(mode, OpenMode::Exclusive)) flags |= O_EXCL;
  return flags;
}

// Status and Lookup both fill their facts here, so those of a descriptor and those of a path can
// be compared field by field.
FileFacts FactsOf(const struct stat& st) {
  FileFacts facts;
  // stat resolves links before it answers, so Lookup reports a Link only when followLinks is
  // false.
  facts.kind = S_ISREG(st.st_mode)   ? FileFacts::Kind::Regular
               : S_ISDIR(st.st_mode) ? FileFacts::Kind::Folder
               : S_ISLNK(st.st_mode) ? FileFacts::Kind::Link
                                     : FileFacts::Kind::Other;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.modified = {static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  facts.changed = {static_cast<std::int64_t>(st.st_ctim.tv_sec),
                   static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
  // An inode number is unique only within its filesystem, so the device is part of the identity.
  facts.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  facts.owner = static_cast<std::uint32_t>(st.st_uid);
  facts.group = static_cast<std::uint32_t>(st.st_gid);
  // st_mode also carries the file's type, which kind already tells; the mask drops it.
  facts.mode = static_cast<std::uint32_t>(st.st_mode) & FileFacts::kPermissionBits;
  return facts;
}

// One byte of an open folder, as the range locks of a reader's mark take it.
struct flock ByteRange(short type, std::uint64_t at) {
  // The empty braces matter: the F_OFD commands refuse a range whose l_pid is not 0.
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(at);
  // A length of 0 would lock to the end of the file, and marks at different bytes would then
  // overlap.
  range.l_len = 1;
  return range;
}

// statfs's f_type of the filesystems a run must know.
constexpr long kFatMagic = 0x4d44;  // msdos and vfat
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

// FUSE names the filesystem behind it only in the mount table: the line of the mount
// whose device is the folder's.
std::string FuseTypeOf(const char* path) {
  struct stat st {};
  // A failure here gives an empty type, not an error, so FolderOf still succeeds.
  if (::stat(path, &st) != 0) return {};
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream table;
  table << in.rdbuf();
  // mountinfo identifies a mount by its major:minor pair, so st_dev is split to match.
  return FileSizeLimit::FuseType(table.str(), ::major(st.st_dev), ::minor(st.st_dev));
}

}  // namespace

int Syscalls::Open(const char* path, OpenMode mode) {
  if (int err = FaultSeam::Injected(SysCall::Open)) return errno = err, -1;
  return RetryOnEintr([&] { return ::open(path, FlagsOf(mode)); });
}

int Syscalls::OpenFolder(const char* path) {
  if (int err = FaultSeam::Injected(SysCall::OpenFolder)) return errno = err, -1;
  // O_DIRECTORY makes anything but a folder fail with ENOTDIR.
  return RetryOnEintr([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

int Syscalls::Create(const char* path, OpenMode mode, std::uint32_t permissions) {
  if (int err = FaultSeam::Injected(SysCall::Create)) return errno = err, -1;
  // The permissions apply only to a file this call creates: 0666 under a umask of 022 gives 0644,
  // while an existing file keeps its bits.
  return RetryOnEintr(
      [&] { return ::open(path, FlagsOf(mode) | O_CREAT, static_cast<mode_t>(permissions)); });
}

int Syscalls::Duplicate(int fd) {
  if (int err = FaultSeam::Injected(SysCall::Duplicate)) return errno = err, -1;
  // The 0 asks for the lowest free number. A plain dup would leave the copy open across exec,
  // unlike the descriptors that Open makes.
  return RetryOnEintr([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

std::int64_t Syscalls::Pread(int fd, void* buf, std::size_t count, std::uint64_t offset) {
  // Calls that answer a byte count leave it to FaultSeam to turn the injected value into their
  // result; the others set errno and answer -1 themselves.
  if (int err = FaultSeam::Injected(SysCall::Read)) return FaultSeam::InjectedCount(err);
  return RetryOnEintr([&] { return ::pread(fd, buf, count, static_cast<off_t>(offset)); });
}

std::int64_t Syscalls::Pwrite(int fd, const void* buf, std::size_t count, std::uint64_t offset) {
  if (int err = FaultSeam::Injected(SysCall::Write)) return FaultSeam::InjectedCount(err);
  // A short count is not completed here. If 1000 of 4096 bytes were written, the caller goes on
  // with 3096 bytes at offset + 1000.
  return RetryOnEintr([&] { return ::pwrite(fd, buf, count, static_cast<off_t>(offset)); });
}

std::int64_t Syscalls::Read(int fd, void* buf, std::size_t count) {
  if (int err = FaultSeam::Injected(SysCall::Read)) return FaultSeam::InjectedCount(err);
  return RetryOnEintr([&] { return ::read(fd, buf, count); });
}

std::int64_t Syscalls::Write(int fd, const void* buf, std::size_t count) {
  if (int err = FaultSeam::Injected(SysCall::Write)) return FaultSeam::InjectedCount(err);
  return RetryOnEintr([&] { return ::write(fd, buf, count); });
}

std::int64_t Syscalls::SendFile(int out, int in, std::uint64_t& inOffset, std::size_t count) {
  if (int err = FaultSeam::Injected(SysCall::Copy)) return FaultSeam::InjectedCount(err);
  // The kernel needs an off_t to update, so the offset goes through a local copy. From inOffset
  // 100 with count 50, a send of 30 bytes answers 30 and leaves inOffset at 130. An injected fault
  // returns before the offset is touched.
  off_t at = static_cast<off_t>(inOffset);
  const auto r = RetryOnEintr([&] { return ::sendfile(out, in, &at, count); });
  inOffset = static_cast<std::uint64_t>(at);
  return r;
}

std::int64_t Syscalls::CopyFileRange(int in, std::uint64_t& inOffset, int out,
                                     std::uint64_t& outOffset, std::size_t count) {
  if (int err = FaultSeam::Injected(SysCall::Copy)) return FaultSeam::InjectedCount(err);
  off_t from = static_cast<off_t>(inOffset);
  off_t to = static_cast<off_t>(outOffset);
  // As both offsets are passed, neither descriptor's own position is used or moved. An answer of 0
  // for a nonzero count means that in has no bytes at this offset.
  const auto r = RetryOnEintr([&] { return ::copy_file_range(in, &from, out, &to, count, 0); });
  inOffset = static_cast<std::uint64_t>(from);
  outOffset = static_cast<std::uint64_t>(to);
  return r;
}

int Syscalls::Rename(const char* from, const char* to) {
  if (int err = FaultSeam::Injected(SysCall::Rename)) return errno = err, -1;
  // An existing file at to is replaced in one step: others see the old file or the new one there,
  // never a gap.
  return RetryOnEintr([&] { return ::rename(from, to); });
}

int Syscalls::Link(const char* existing, const char* name) {
  if (int err = FaultSeam::Injected(SysCall::Link)) return errno = err, -1;
  // Unlike rename, link never replaces: a name already taken answers EEXIST.
  return RetryOnEintr([&] { return ::link(existing, name); });
}

int Syscalls::Unlink(const char* path) {
  if (int err = FaultSeam::Injected(SysCall::Unlink)) return errno = err, -1;
  return RetryOnEintr([&] { return ::unlink(path); });
}

int Syscalls::Close(int fd) {
  // An injected failure still releases the descriptor, as a real failing close does.
  const int err = FaultSeam::Injected(SysCall::Close);
  int r = ::close(fd);
  if (r < 0 && errno == EINTR) r = 0;  // the descriptor is gone; nothing to retry
  // Reported only after the real close, so that its errno cannot replace the injected one.
  if (err != 0) return errno = err, -1;
  return r;
}

int Syscalls::Fsync(int fd) {
  if (int err = FaultSeam::Injected(SysCall::Fsync)) return errno = err, -1;
  // This does not cover a new file's name, which lives in its folder: that needs a sync of the
  // folder's own descriptor.
  return RetryOnEintr([&] { return ::fsync(fd); });
}

int Syscalls::Fdatasync(int fd) {
  if (int err = FaultSeam::Injected(SysCall::Fsync)) return errno = err, -1;
  // Leaves out attributes that reading the data back does not need, such as the times; a changed
  // size is still written.
  return RetryOnEintr([&] { return ::fdatasync(fd); });
}

int Syscalls::Syncfs(int fd) {
  if (int err = FaultSeam::Injected(SysCall::Syncfs)) return errno = err, -1;
  return RetryOnEintr([&] { return ::syncfs(fd); });
}

int Syscalls::StartWriteback(int fd) {
  if (int err = FaultSeam::Injected(SysCall::Writeback)) return errno = err, -1;
  // Offset 0 with length 0 covers the whole file, and the flag alone starts the writes without
  // waiting. It promises nothing about durability, so a sync is still needed.
  return RetryOnEintr([&] { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
}

int Syscalls::Fchmod(int fd, std::uint32_t mode) {
  if (int err = FaultSeam::Injected(SysCall::Chmod)) return errno = err, -1;
  return RetryOnEintr([&] { return ::fchmod(fd, static_cast<mode_t>(mode)); });
}

int Syscalls::SetModified(int fd, FileTime modified) {
  if (int err = FaultSeam::Injected(SysCall::Chmod)) return errno = err, -1;
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time.
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(modified.seconds), static_cast<long>(modified.nanoseconds)}};
  return RetryOnEintr([&] { return ::futimens(fd, times); });
}

int Syscalls::Fchown(int fd, std::optional<std::uint32_t> owner, std::uint32_t group) {
  if (int err = FaultSeam::Injected(SysCall::Chmod)) return errno = err, -1;
  // To fchown an id of -1 means "leave as it is", so without an owner only the group changes.
  const uid_t user = owner ? static_cast<uid_t>(*owner) : static_cast<uid_t>(-1);
  return RetryOnEintr([&] { return ::fchown(fd, user, static_cast<gid_t>(group)); });
}

int Syscalls::Lock(int fd, LockMode mode) {
  if (int err = FaultSeam::Injected(SysCall::Lock)) return errno = err, -1;
  // A lock already held through this open file is converted, but not in one step: the old one is
  // dropped first, and may be lost if the new mode is refused.
  const int operation = (mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  return RetryOnEintr([&] { return ::flock(fd, operation); });
}

int Syscalls::MarkFolder(int folder, std::uint64_t at) {
  if (int err = FaultSeam::Injected(SysCall::Lock)) return errno = err, -1;
  // An open file description's lock: it belongs to the open file, as flock's do, and a
  // folder opened for reading takes one.
  struct flock range = ByteRange(F_RDLCK, at);
  // F_OFD_SETLK answers at once instead of waiting. A classic F_SETLK lock would vanish as soon as
  // the process closed any descriptor of the folder.
  return RetryOnEintr([&] { return ::fcntl(folder, F_OFD_SETLK, &range); });
}

int Syscalls::FolderMarked(int folder, std::uint64_t at, bool& marked) {
  if (int err = FaultSeam::Injected(SysCall::Lock)) return errno = err, -1;
  // Asked as for a write lock, which any reader's mark would stand against.
  struct flock range = ByteRange(F_WRLCK, at);
  // F_OFD_GETLK takes no lock; it overwrites range with one that conflicts, or sets its type to
  // F_UNLCK. Marks held through this same open file do not conflict, so they are not seen.
  const int r = RetryOnEintr([&] { return ::fcntl(folder, F_OFD_GETLK, &range); });
  // On failure marked keeps the caller's value, so the result must be checked first.
  if (r == 0) marked = range.l_type != F_UNLCK;
  return r;
}

int Syscalls::Status(int fd, FileFacts& facts) {
  if (int err = FaultSeam::Injected(SysCall::Status)) return errno = err, -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  facts = FactsOf(st);
  return 0;
}

int Syscalls::Lookup(const char* path, bool followLinks, FileFacts& facts) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  struct stat st {};
  if ((followLinks ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return -1;
  facts = FactsOf(st);
  return 0;
}

int Syscalls::ReadFolder(const char* path, const std::function<void(const char* name)>& visit) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  // The folder is closed on every way out, also when visit throws.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path), ::closedir);
  if (!dir) return -1;
  while (const dirent* entry = ::readdir(dir.get())) visit(entry->d_name);
  return 0;
}

int Syscalls::ReadLink(const char* path, std::string& target) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  // readlink cuts a long target short without an error, so a full buffer is the only sign of it:
  // with 4096 bytes, an answer of 4095 is accepted and 4096 refused.
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path, buffer.data(), buffer.size());
  if (n < 0) return -1;
  // As long as the buffer: the target may be longer than any path the system takes.
  if (static_cast<std::size_t>(n) >= buffer.size()) return errno = ENAMETOOLONG, -1;
  // readlink writes no terminator; n alone gives the length.
  buffer.resize(static_cast<std::size_t>(n));
  target = std::move(buffer);
  return 0;
}

int Syscalls::RealPath(const char* path, std::string& resolved) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  // With a null buffer realpath allocates the result by malloc, hence std::free as the deleter.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path, nullptr), &std::free);
  if (!real) return -1;
  resolved = real.get();
  return 0;
}

int Syscalls::MayWrite(const char* path) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  return ::access(path, W_OK);
}

int Syscalls::FolderOf(const char* path, FolderFacts& facts) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  struct statfs fs {};
  if (RetryOnEintr([&] { return ::statfs(path, &fs); }) != 0) return -1;
  const long type = static_cast<long>(fs.f_type);
  // Clears what an earlier call left, such as a fuseType; a filesystem not matched below keeps the
  // default.
  facts = {};
  facts.readOnly = (fs.f_flags & ST_RDONLY) != 0;
  if (type == kFatMagic) {
    facts.fileSystem = FolderFacts::FileSystem::Fat;
  } else if (type == kExfatMagic) {
    facts.fileSystem = FolderFacts::FileSystem::Exfat;
  } else if (type == kFuseMagic) {
    facts.fileSystem = FolderFacts::FileSystem::Fuse;
    facts.fuseType = FuseTypeOf(path);
  }
  return 0;
}

int Syscalls::FreeSpace(const char* path, std::optional<std::uint64_t>& bytes) {
  if (int err = FaultSeam::Injected(SysCall::Statvfs)) return errno = err, -1;
  struct statvfs fs {};
  if (RetryOnEintr([&] { return ::statvfs(path, &fs); }) != 0) return -1;
  // A filesystem that reports no size at all (FAT through FUSE) says nothing about its
  // room: its 0 free is no figure.
  bytes = std::nullopt;
  // The blocks are counted in units of f_frsize: 1000 available at 4096 bytes give 4096000. A full
  // volume has blocks but none available, and so answers 0, not nothing.
  if (fs.f_blocks != 0)
    bytes = static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
  return 0;
}

void Syscalls::Advise(int fd, std::uint64_t offset, std::uint64_t length, Advice advice) {
  if (FaultSeam::Injected(SysCall::Advise) != 0) return;
  // The last branch takes whatever is not named before it, so a new Advice needs its own case
  // here.
  const int kind = advice == Advice::Sequential ? POSIX_FADV_SEQUENTIAL
                   : advice == Advice::WillNeed ? POSIX_FADV_WILLNEED
                                                : POSIX_FADV_DONTNEED;
  ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), kind);
}

bool Syscalls::AnyResident(int fd, std::uint64_t length) {
  if (FaultSeam::Injected(SysCall::Status) != 0) return true;
  // Windows of the file mapped, one at a time: a mapping of its own faults nothing in,
  // and a window bounds the answer's size (a byte per page: 64 KiB for 256 MiB).
  constexpr std::uint64_t kWindow = std::uint64_t{256} << 20;
  const std::uint64_t page = PageSize();
  std::vector<unsigned char> resident;
  // Each start is a multiple of 256 MiB and so page-aligned, as mmap demands. A length of 600 MiB
  // gives windows of 256, 256 and 88 MiB; a length of 0 gives none, and the answer is no.
  for (std::uint64_t at = 0; at < length; at += kWindow) {
    const std::uint64_t size = std::min(kWindow, length - at);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(at));
    if (map == MAP_FAILED) return true;
    // Rounded up, as mincore fills one byte for a partial page too: 10000 bytes in pages of 4096
    // need 3.
    resident.assign((size + page - 1) / page, 0);
    const int got = ::mincore(map, size, resident.data());
    ::munmap(map, size);
    if (got != 0) return true;
    // Only the lowest bit of each byte says whether the page is resident; the others are reserved.
    for (const unsigned char p : resident)
      if ((p & 1) != 0) return true;
  }
  return false;
}

std::uint32_t Syscalls::Umask() {
  // Reading the umask means setting it: set it back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<std::uint32_t>(mask);
}

std::uint32_t Syscalls::EffectiveUser() {
  return static_cast<std::uint32_t>(::geteuid());
}

std::uint32_t Syscalls::EffectiveGroup() {
  return static_cast<std::uint32_t>(::getegid());
}

std::size_t Syscalls::PageSize() {
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

bool Syscalls::IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

std::size_t Syscalls::LongestName() {
  // Counted in bytes, without the terminator, whereas PATH_MAX below includes it.
  return NAME_MAX;
}

std::size_t Syscalls::LongestPath() {
  return PATH_MAX;
}

}  // namespace tesmarin
