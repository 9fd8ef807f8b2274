#include "engine/sys/RegularFile.h"

#include <cerrno>

namespace tesmarin {

namespace {

// What an open answers where the name holds no regular file: a link under NoFollow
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
  if (Syscalls::Status(fd, opened.facts) != 0) {
    opened.err = errno;
    opened.lookFailed = true;
    opened.fd.Reset();
  } else if (!opened.facts.IsRegular()) {
    opened.notRegular = true;
    opened.fd.Reset();
  }
  return opened;
}

RegularFile::Opened RegularFile::Open(const std::string& path, OpenMode mode) {
  const int fd = Syscalls::Open(path.c_str(), mode | OpenMode::NonBlocking);
  return Check(fd, errno);
}

RegularFile::Opened RegularFile::OpenOrCreate(const std::string& path, OpenMode mode,
                                              std::uint32_t permissions) {
  const int fd = Syscalls::Create(path.c_str(), mode | OpenMode::NonBlocking, permissions);
  return Check(fd, errno);
}

}  // namespace tesmarin
