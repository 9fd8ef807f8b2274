/*
 * Lists one folder, without descending into subfolders, and records each entry in a form that
 * compares with ==. A folder that cannot be opened gives the same empty result as an empty one.
 */
#include "FolderSnapshot.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>

namespace tesmarin::testing {

FolderSnapshot::Entry FolderSnapshot::Entry::Of(std::string content, mode_t mode) {
  Entry e;
  e.size = content.size();
  e.content = std::move(content);
  e.mode = mode;
  return e;
}

FolderSnapshot::Entries FolderSnapshot::Of(const std::string& folder) {
  Entries entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    // lstat does not follow links, so a symbolic link is recorded as a non-regular entry, whatever
    // it points to.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    constexpr off_t kReadLimit = off_t{16} << 20;
    Entry e;
    e.mode = st.st_mode;
    e.size = static_cast<std::uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode)) {
      e.content = "<not a regular file>";
    } else if (st.st_size <= kReadLimit) {
      // The bytes it had when it was looked at: a file that grows meanwhile is not chased.
      e.content.resize(static_cast<std::size_t>(st.st_size));
      std::ifstream in(path, std::ios::binary);
      in.read(e.content.data(), st.st_size);
      // Keeps only what was really read, if the file shrank or could not be opened.
      e.content.resize(static_cast<std::size_t>(in.gcount()));
    } else {
      // Set only above 16 MiB, so rewriting a smaller file with the same bytes still compares
      // equal.
      e.mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }
    entries[name] = e;
  }
  ::closedir(dir);
  return entries;
}

}  // namespace tesmarin::testing
