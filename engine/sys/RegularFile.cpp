#include "engine/sys/RegularFile.h"

#include <fcntl.h>

#include <cerrno>

namespace tesmarin {

namespace {

// What an open answers where the name holds no regular file: a link under O_NOFOLLOW
// (ELOOP), a socket, or a FIFO without a reader (ENXIO), a folder opened for writing.
bool NamesNoRegularFile(int err) {
  return err == ELOOP || err == ENXIO || err == EISDIR;
}

}  // namespace

RegularFile::Opened RegularFile::Check(int fd, int err) {
  Opened opened;
  if (fd < 0) {
    opened.notRegular = NamesNoRegularFile(err);
    opened.err = opened.notRegular ? 0 : err;
    return opened;
  }
  opened.fd.Reset(fd);
  if (::fstat(fd, &opened.st) != 0) {
    opened.err = errno;
    opened.fd.Reset();
  } else if (!S_ISREG(opened.st.st_mode)) {
    opened.notRegular = true;
    opened.fd.Reset();
  }
  return opened;
}

RegularFile::Opened RegularFile::Open(const std::string& path, int flags) {
  const int fd = Syscalls::Open(path.c_str(), flags | O_NONBLOCK);
  return Check(fd, errno);
}

RegularFile::Opened RegularFile::OpenOrCreate(const std::string& path, int flags, mode_t mode) {
  const int fd = Syscalls::Create(path.c_str(), flags | O_NONBLOCK, mode);
  return Check(fd, errno);
}

}  // namespace tesmarin
