#include "engine/sys/FileQueries.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "engine/api/PathRules.h"
#include "engine/sys/IoError.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

std::optional<struct stat> FileQueries::Stat(const std::string& path) {
  struct stat st {};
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
  return st && (st->st_mode & 0222) == 0;
}

std::optional<std::uint64_t> FileQueries::FreeSpace(const std::string& folder) {
  struct statvfs fs {};
  if (Syscalls::Statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

void FileQueries::ForEachEntry(const std::string& folder,
                               const std::function<void(const std::string&)>& visit) {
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
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

std::string FileQueries::FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    const auto st = LinkStat(at);
    if (!st || !S_ISLNK(st->st_mode)) return at;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) throw IoError(EINVAL, at);
    target.resize(static_cast<std::size_t>(n));
    at = target[0] == '/' ? target : PathRules::Within(PathRules::Directory(at), target);
  }
  throw IoError(ELOOP, path);
}

bool FileQueries::SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace tesmarin
