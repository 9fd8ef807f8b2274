#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "engine/sys/UniqueFd.h"

namespace tesmarin {

// Opening a file under a name that someone else may have taken first: a FIFO or a device
// in its place is never waited on (every open is O_NONBLOCK, which a regular file
// ignores), a link is not followed where the caller adds O_NOFOLLOW, and only a regular
// file is kept. The journal, the lock file and the checksum list are opened this way.
class RegularFile {
 public:
  struct Opened {
    UniqueFd fd;  // a regular file, or none
    struct stat st {};
    // Something is there that is no regular file: a folder, a FIFO, a device, a socket,
    // or a link where none is followed. fd is then closed.
    bool notRegular = false;
    // Why nothing could be opened otherwise: the open's errno (ENOENT: nothing there).
    int err = 0;
  };

  // flags: O_RDONLY or O_RDWR, and O_NOFOLLOW to refuse a link.
  static Opened Open(const std::string& path, int flags);
  // The same, creating a regular file with mode where nothing has the name yet.
  static Opened OpenOrCreate(const std::string& path, int flags, mode_t mode);

 private:
  static Opened Check(int fd, int err);
};

}  // namespace tesmarin
