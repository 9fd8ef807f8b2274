#pragma once

#include <cstdint>
#include <string>

#include "engine/sys/FileFacts.h"
#include "engine/sys/Syscalls.h"
#include "engine/sys/UniqueFd.h"

namespace tesmarin {

// Opening a file under a name that someone else may have taken first: a FIFO or a device
// in its place is never waited on (every open is non-blocking, which a regular file
// ignores), a link is not followed where the caller asks for NoFollow, and only a regular
// file is kept. The journal, the lock file, the checksum list and the files a check reads
// are opened this way.
class RegularFile {
 public:
  struct Opened {
    UniqueFd fd;  // a regular file, or none
    FileFacts facts;
    // Something is there that is no regular file: a folder, a FIFO, a device, a socket,
    // or a link where none is followed. fd is then closed.
    bool notRegular = false;
    // Why nothing could be opened otherwise: the open's errno (ENOENT: nothing there), or,
    // with lookFailed, that of the look at the file once open.
    int err = 0;
    // The file was opened, but its facts could not be read: a failure of the file or its
    // medium, not a refusal of the open (fd is then closed).
    bool lookFailed = false;
  };

  // mode: Read or ReadWrite, and NoFollow to refuse a link.
  [[nodiscard]] static Opened Open(const std::string& path, OpenMode mode);
  // The same, creating a regular file with these permissions where nothing has the name yet.
  [[nodiscard]] static Opened OpenOrCreate(const std::string& path, OpenMode mode,
                                           std::uint32_t permissions);

 private:
  static Opened Check(int fd, int err);
};

}  // namespace tesmarin
