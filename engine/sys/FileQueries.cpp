/*
 * Answers questions about paths through stat, statvfs, readdir and realpath, and turns a failed
 * call into an empty, zero or false answer. Exists, Length and IsReadOnly build on Stat and so
 * follow links.
 */
#include "engine/sys/FileQueries.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/sys/Syscalls.h"

namespace tesmarin {

std::optional<struct stat> FileQueries::Stat(const std::string& path) {
  struct stat st {};
  // An empty path is turned down here, so a caller that means the current folder must pass ".".
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

std::optional<struct stat> FileQueries::LinkStat(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool FileQueries::Exists(const std::string& path) {
  const auto st = Stat(path);
  return st && S_ISREG(st->st_mode);
}

std::uint64_t FileQueries::Length(const std::string& path) {
  const auto st = Stat(path);
  return st ? static_cast<std::uint64_t>(st->st_size) : 0;
}

bool FileQueries::IsReadOnly(const std::string& path) {
  const auto st = Stat(path);
  // 0222 covers the write bits of owner, group and others: mode 0444 is read-only, 0464 is not.
  return st && (st->st_mode & 0222) == 0;
}

std::optional<std::uint64_t> FileQueries::FreeSpace(const std::string& folder) {
  struct statvfs fs {};
  if (Syscalls::Statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return std::nullopt;
  // A filesystem that reports no size at all (FAT through FUSE) says nothing about its
  // room: its 0 free is no figure, and the run finds out by writing.
  if (fs.f_blocks == 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes; both are widened first so that the product is
  // computed in 64 bits.
  return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

void FileQueries::ForEachEntry(const std::string& folder,
                               const std::function<void(const std::string&)>& visit) {
  // Closes the folder on every way out, also when visit throws.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                          ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") visit(name);
  }
}

std::optional<std::string> FileQueries::RealPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Given a null buffer, realpath allocates the result with malloc, so free must release it.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

bool FileQueries::SameFile(const struct stat& a, const struct stat& b) {
  // Inode numbers are unique only within one device, so both must agree.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace tesmarin
