// A folder seen through a rotating disk: a read-only FUSE view of BACKING at MOUNTPOINT
// whose every read waits as long as a single disk head would take to serve it. A read
// that does not start where the previous one ended pays a seek; every read then pays
// its length at the disk's rate. Reads queue in the order they arrive, one at a time.
// Used by bench/slowdisk.py to see how a split's and a join's read patterns fare on
// such a disk (an external hard disk on USB) where none is at hand. Never built by the
// project's build or its tests.
//
//   tesmarin-slowdisk BACKING MOUNTPOINT SEEK_MS MB_PER_S [FUSE options, e.g. -f]
//
// The kernel's page cache sits above the view, so the disk is only asked for what the
// cache lacks, in the readahead's sizes: what a block device would see, give or take the
// merging of adjacent requests, which the model does by charging no seek for them.
#define FUSE_USE_VERSION 26

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string backing;
double seekSeconds = 0.01;
double bytesPerSecond = 120e6;

std::mutex headMutex;
Clock::time_point busyUntil;
// Where the head stands: the file (its inode) and the byte after the last read.
ino_t lastFile = 0;
off_t lastEnd = -1;
unsigned long long seeks = 0;
unsigned long long reads = 0;
// With SLOWDISK_TRACE=FILE, every read as "inode offset length seek" on a line.
std::FILE* trace = nullptr;

std::string Real(const char* path) {
  return backing + path;
}

// Waits as long as the disk would take to serve this read after those queued before it.
void Serve(ino_t file, off_t offset, std::size_t length) {
  Clock::time_point done;
  {
    std::lock_guard lock(headMutex);
    double cost = static_cast<double>(length) / bytesPerSecond;
    const bool seek = file != lastFile || offset != lastEnd;
    if (seek) {
      cost += seekSeconds;
      ++seeks;
    }
    if (trace != nullptr)
      std::fprintf(trace, "%lu %lld %zu %d\n", static_cast<unsigned long>(file),
                   static_cast<long long>(offset), length, seek ? 1 : 0);
    ++reads;
    lastFile = file;
    lastEnd = offset + static_cast<off_t>(length);
    const Clock::time_point now = Clock::now();
    const Clock::time_point start = busyUntil > now ? busyUntil : now;
    busyUntil =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(cost));
    done = busyUntil;
  }
  std::this_thread::sleep_until(done);
}

int GetAttr(const char* path, struct stat* st) {
  return ::lstat(Real(path).c_str(), st) != 0 ? -errno : 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*) {
  DIR* dir = ::opendir(Real(path).c_str());
  if (dir == nullptr) return -errno;
  while (const dirent* entry = ::readdir(dir)) fill(buffer, entry->d_name, nullptr, 0);
  ::closedir(dir);
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = ::open(Real(path).c_str(), O_RDONLY);
  if (fd < 0) return -errno;
  info->fh = static_cast<std::uint64_t>(fd);
  info->keep_cache = 1;
  return 0;
}

int Read(const char*, char* out, std::size_t size, off_t offset, fuse_file_info* info) {
  const int fd = static_cast<int>(info->fh);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -errno;
  const ssize_t got = ::pread(fd, out, size, offset);
  if (got < 0) return -errno;
  if (got > 0) Serve(st.st_ino, offset, static_cast<std::size_t>(got));
  return static_cast<int>(got);
}

int Release(const char*, fuse_file_info* info) {
  ::close(static_cast<int>(info->fh));
  return 0;
}

int StatFs(const char* path, struct statvfs* out) {
  return ::statvfs(Real(path).c_str(), out) != 0 ? -errno : 0;
}

void Destroy(void*) {
  std::fprintf(stderr, "tesmarin-slowdisk: %llu reads, %llu seeks\n", reads, seeks);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT SEEK_MS MB_PER_S [FUSE options]\n", argv[0]);
    return 2;
  }
  backing = argv[1];
  if (const char* path = std::getenv("SLOWDISK_TRACE")) trace = std::fopen(path, "w");
  seekSeconds = std::atof(argv[3]) / 1000;
  bytesPerSecond = std::atof(argv[4]) * 1e6;
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  ops.statfs = StatFs;
  ops.destroy = Destroy;
  std::vector<char*> args{argv[0], argv[2]};
  for (int i = 5; i < argc; ++i) args.push_back(argv[i]);
  const std::string ro = "-oro";
  args.push_back(const_cast<char*>(ro.c_str()));
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
