/*
 * Lists one folder, without going into subfolders, as a map from name to entry. FactsOf, written
 * once per platform, reads an entry's metadata without following links, and FolderSnapshot::Of
 * decides from it whether to keep the bytes, a marker or the modification time. Fields that do not
 * apply keep their defaults, so entries can be compared member by member.
 */
#include "FolderSnapshot.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Utf8Path.h"

namespace tesmarin::testing {

namespace {

// What a snapshot keeps of an entry itself (a symbolic link is one, not what it names).
struct Facts {
  mode_t mode = 0;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  bool regular = false;
};

#ifdef _WIN32
// The file type as POSIX spells it in a mode, so that modes read alike on every system.
mode_t TypeBits(std::filesystem::file_type type) {
  // These are the octal values of S_IFREG, S_IFDIR and S_IFLNK. A regular file with permissions
  // 0644 thus gets mode 0100644.
  switch (type) {
    case std::filesystem::file_type::regular: return 0100000;
    case std::filesystem::file_type::directory: return 0040000;
    case std::filesystem::file_type::symlink: return 0120000;
    default: return 0;
  }
}

Facts FactsOf(const std::filesystem::path& path) {
  std::error_code ignored;
  const auto status = std::filesystem::symlink_status(path, ignored);
  Facts facts;
  facts.regular = status.type() == std::filesystem::file_type::regular;
  facts.mode = static_cast<mode_t>(TypeBits(status.type()) |
                                   static_cast<mode_t>(status.permissions() &
                                                       std::filesystem::perms::mask));
  if (facts.regular) facts.size = std::filesystem::file_size(path, ignored);
  // The file clock's epoch differs between libraries, so this number serves for comparing
  // snapshots, not as a calendar time.
  facts.mtimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::filesystem::last_write_time(path, ignored).time_since_epoch())
                      .count();
  return facts;
}
#else
Facts FactsOf(const std::filesystem::path& path) {
  // Zeroed first, so that an entry that vanished after it was listed reads as mode 0, size 0 and
  // not regular.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  Facts facts;
  facts.mode = st.st_mode;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  // The LL constant makes the product 64 bits wide. A time of 2 s and 5 ns becomes 2000000005.
  facts.mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  facts.regular = S_ISREG(st.st_mode);
  return facts;
}
#endif

}  // namespace

FolderSnapshot::Entry FolderSnapshot::Entry::Of(std::string content, mode_t mode) {
  Entry e;
  // The size must be taken before the move empties content. mtimeNs stays 0, as it does for a file
  // that FolderSnapshot::Of reads in full, so the two compare equal.
  e.size = content.size();
  e.content = std::move(content);
  e.mode = mode;
  return e;
}

FolderSnapshot::Entries FolderSnapshot::Of(const std::string& folder) {
  Entries entries;
  std::error_code error;
  // An error ends the loop instead of throwing; a folder that cannot be opened gives an empty map.
  for (std::filesystem::directory_iterator it(Utf8Path(folder), error), end;
       !error && it != end; it.increment(error)) {
    const std::u8string utf8 = it->path().filename().u8string();
    const std::string name(utf8.begin(), utf8.end());
    const Facts facts = FactsOf(it->path());
    // 16 MiB, or 16777216 bytes; a file of exactly this size is still read.
    constexpr std::uint64_t kReadLimit = std::uint64_t{16} << 20;
    Entry e;
    e.mode = facts.mode;
    e.size = facts.size;
    if (!facts.regular) {
      e.content = "<not a regular file>";
    } else if (facts.size <= kReadLimit) {
      // The bytes it had when it was looked at: a file that grows meanwhile is not chased.
      e.content.resize(static_cast<std::size_t>(facts.size));
      std::ifstream in(it->path(), std::ios::binary);
      in.read(e.content.data(), static_cast<std::streamsize>(facts.size));
      e.content.resize(static_cast<std::size_t>(in.gcount()));
    } else {
      // The time stands in for the bytes here. Smaller files leave it out, so rewriting one with
      // the same bytes does not count as a change.
      e.mtimeNs = facts.mtimeNs;
    }
    entries[name] = e;
  }
  return entries;
}

}  // namespace tesmarin::testing
