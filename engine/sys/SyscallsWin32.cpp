// Syscalls on Windows: the Win32 W calls on HANDLEs, with the engine's descriptors kept
// as the C runtime's (_open_osfhandle), so that an int still owns an open file. Paths
// arrive in UTF-8 and go to the system in UTF-16 as WidePath makes them (absolute, "\\?\",
// so long paths and names such as "NUL" are plain files). The C runtime's own open and
// stat are never used: its open shares no file for deletion, so nothing could rename or
// remove a file the engine holds, and its stat numbers every file 0.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0A00
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // the flags of POSIX renames and removals (Windows 10)
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "engine/sys/FaultSeam.h"
#include "engine/sys/Syscalls.h"
#include "engine/sys/WidePath.h"

namespace tesmarin {

namespace {

// Every open shares all three ways, as POSIX files are shared: another run, or this one
// through a second descriptor, may read, write, rename or remove a file while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile count in DWORD: a larger request moves this much, a short count
// that every caller already loops over.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

// The byte of a lock file that Lock locks: 2^62, past the end of any file there can be.
// Windows' locks are mandatory, so a lock on a byte of the data would fail the reads and
// writes of everyone else; out here it guards nothing but itself.
constexpr std::uint64_t kLockByte = std::uint64_t{1} << 62;

// FILETIME counts 100 ns since 1601-01-01 UTC; this many of them lie before 1970.
constexpr std::int64_t kTicksTo1970 = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;

// The two classes of Windows 10 that give renames and removals POSIX semantics, by the
// numbers the system gives them: mingw's headers name them only under a version test
// that no _WIN32_WINNT passes.
const auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
const auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The descriptor that owns h from now on; h is closed where no descriptor can be had.
int Adopt(HANDLE h, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    const int err = errno;
    ::CloseHandle(h);
    errno = err == 0 ? EMFILE : err;
  }
  return fd;
}

// A link in the POSIX sense: a symbolic link or a junction, which name another place.
// Other reparse points (cloud placeholders, deduplicated files) are the file itself.
bool IsNameLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

bool LinkHandle(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
         IsNameLink(tag.FileAttributes, tag.ReparseTag);
}

// The volume's root and what it says of itself: its file system's name and its flags.
bool VolumeOf(const std::wstring& wide, std::wstring& fileSystem, DWORD& flags) {
  std::wstring root(wide.size() + 2, L'\0');
  if (!::GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size())))
    return false;
  root.resize(std::wcslen(root.c_str()));
  wchar_t name[MAX_PATH + 1] = {};
  DWORD serial = 0, longest = 0;
  if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, &longest, &flags, name,
                               MAX_PATH + 1))
    return false;
  fileSystem = name;
  return true;
}

// Whether the last call failed on a name whose file is being removed: the classic removal
// (FAT, Windows before 10) keeps the name until its last handle closes, and an open of it
// meanwhile is denied, though the file is as good as gone. Only the system's own status
// tells this from a denial of permission; ntdll has it on every version of Windows.
// Found once at the start, so that no look-up of it runs between a failing call and the
// question, where it could change the status asked for.
using LastStatus = LONG(WINAPI*)();
const LastStatus kLastStatus = reinterpret_cast<LastStatus>(reinterpret_cast<void*>(
    ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));

bool DeletePending() {
  constexpr LONG kDeletePending = static_cast<LONG>(0xC0000056);
  return kLastStatus != nullptr && kLastStatus() == kDeletePending;
}

// Why an open of wide was denied: a file on its way out, which has no name any more, as
// after unlink(2) (a create there is still refused: the name cannot be had yet); a folder,
// where POSIX says EISDIR; a read-only volume, a disc above all, which Windows refuses as
// it refuses a permission, where the engine must hear EROFS to read on without a lock
// file; or the permission.
int DeniedErrno(const std::wstring& wide, DWORD access, DWORD disposition) {
  if (disposition == OPEN_EXISTING && DeletePending()) return ENOENT;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return EISDIR;
  std::wstring fileSystem;
  DWORD flags = 0;
  const bool writes = (access & GENERIC_WRITE) != 0 || disposition != OPEN_EXISTING;
  if (writes && VolumeOf(wide, fileSystem, flags) && (flags & FILE_READ_ONLY_VOLUME) != 0)
    return EROFS;
  return EACCES;
}

// CreateFileW as every open of this layer makes it: the path in its long form, shared all
// ways, a link refused where it must not be followed.
HANDLE OpenHandle(const char* path, DWORD access, DWORD disposition, DWORD flags, bool noFollow) {
  const std::wstring wide = WidePath::Of(path);
  if (wide.empty()) return INVALID_HANDLE_VALUE;
  HANDLE h = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition,
                           flags | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    errno = error == ERROR_ACCESS_DENIED ? DeniedErrno(wide, access, disposition)
                                         : WidePath::ErrnoOf(error);
    return h;
  }
  if (noFollow) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(h);
      if (IsNameLink(tag.FileAttributes, tag.ReparseTag))
        return errno = ELOOP, INVALID_HANDLE_VALUE;
      // Not a link: the file behind the reparse point is opened as itself.
      h = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
      if (h == INVALID_HANDLE_VALUE) WidePath::Fail();
    }
  }
  return h;
}

DWORD AccessOfMode(OpenMode mode) {
  // The attributes are always readable, so that Status works on a file opened to write.
  switch (AccessOf(mode)) {
    case OpenMode::Write:
      return GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    case OpenMode::ReadWrite:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

int CrtFlagsOf(OpenMode mode) {
  switch (AccessOf(mode)) {
    case OpenMode::Write:
      return _O_WRONLY;
    case OpenMode::ReadWrite:
      return _O_RDWR;
    default:
      return _O_RDONLY;
  }
}

FileTime TimeOf(std::int64_t ticks) {
  const std::int64_t since1970 = ticks - kTicksTo1970;
  std::int64_t seconds = since1970 / kTicksPerSecond;
  std::int64_t rest = since1970 % kTicksPerSecond;
  if (rest < 0) rest += kTicksPerSecond, --seconds;  // rounded down before 1970
  return {seconds, static_cast<std::uint32_t>(rest * 100)};
}

std::int64_t TicksOf(FileTime time) {
  return time.seconds * kTicksPerSecond + time.nanoseconds / 100 + kTicksTo1970;
}

// The facts of an open handle. Windows keeps no owner, group or mode bits: a file is
// everyone's as far as the engine asks (ACLs decide who may do what, and the system
// answers EACCES where they refuse), its mode is the read-only attribute's, and no folder
// is sticky, so that no folder counts as shared.
int FactsOf(HANDLE h, FileFacts& facts) {
  facts = {};
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return WidePath::Fail();
    facts.kind = FileFacts::Kind::Other;  // a pipe, a console, a device
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(h, &info) ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return WidePath::Fail();
  const DWORD attributes = info.dwFileAttributes;
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && LinkHandle(h)) {
    facts.kind = FileFacts::Kind::Link;
    facts.mode = 0777;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.kind = FileFacts::Kind::Folder;
    facts.mode = readOnly ? 0555 : 0777;
  } else {
    facts.kind = FileFacts::Kind::Regular;
    facts.mode = readOnly ? 0444 : 0666;
  }
  facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  facts.modified = TimeOf(basic.LastWriteTime.QuadPart);
  // FAT keeps no change time and answers 0: its modification time stands in.
  facts.changed =
      basic.ChangeTime.QuadPart != 0 ? TimeOf(basic.ChangeTime.QuadPart) : facts.modified;
  facts.id = {info.dwVolumeSerialNumber,
              (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return 0;
}

// Runs use on a handle of path that asks for no access to the data, so that a file another
// program holds unshared, or that this user may not read, can still be looked at; flags:
// FILE_FLAG_OPEN_REPARSE_POINT to look at a link itself.
template <typename Use>
int WithLookHandle(const char* path, DWORD flags, Use use) {
  const std::wstring wide = WidePath::Of(path);
  if (wide.empty()) return -1;
  const HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_ACCESS_DENIED && DeletePending()) return errno = ENOENT, -1;
    return WidePath::Fail();
  }
  const int r = use(h);
  const int err = errno;
  ::CloseHandle(h);
  errno = err;
  return r;
}

int LookAt(const char* path, bool followLinks, FileFacts& facts) {
  return WithLookHandle(path, followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT,
                        [&](HANDLE h) { return FactsOf(h, facts); });
}

// The path of an open handle as the system resolved it, links followed, in the engine's
// form: "C:/folder/name", or "//server/share/name" on a network.
int FinalPathOf(HANDLE h, std::string& resolved) {
  std::wstring wide(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, wide.data(), static_cast<DWORD>(wide.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return WidePath::Fail();
    if (n < wide.size()) {
      wide.resize(n);
      if (wide.starts_with(LR"(\\?\UNC\)"))
        wide = LR"(\\)" + wide.substr(8);
      else if (wide.starts_with(LR"(\\?\)"))
        wide = wide.substr(4);
      std::replace(wide.begin(), wide.end(), L'\\', L'/');
      resolved = WidePath::ToUtf8(wide);
      return 0;
    }
    wide.assign(n, L'\0');  // n is the size needed, its terminator included
  }
  return errno = ENAMETOOLONG, -1;
}

// Opens path for a change of its name or its removal, the name itself rather than what a
// link names, as rename and unlink act on it.
HANDLE OpenForDeletion(const char* path) {
  const std::wstring wide = WidePath::Of(path);
  if (wide.empty()) return INVALID_HANDLE_VALUE;
  const HANDLE h = ::CreateFileW(
      wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) WidePath::Fail();
  return h;
}

// What a volume answers to a FILE_INFO class it does not have (FAT, older systems).
bool ClassRefused(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// One rename through the open handle, with POSIX semantics: the target is replaced even
// while another program holds it open (with FILE_SHARE_DELETE), and the name moves at
// once. The new name goes in the system's own form ("\??\"), which this call needs.
bool RenamePosix(HANDLE h, const std::wstring& to, DWORD& error) {
  std::wstring nt = to;
  if (nt.starts_with(LR"(\\?\)")) nt[1] = L'?';
  const std::size_t bytes = nt.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::copy(nt.begin(), nt.end(), info->FileName);
  if (::SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(buffer.size())))
    return true;
  error = ::GetLastError();
  return false;
}

int ChangeAttributes(HANDLE h, bool readOnly) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return WidePath::Fail();
  DWORD attributes = basic.FileAttributes;
  attributes =
      readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
  if (attributes == basic.FileAttributes) return 0;
  // Zero times leave the times as they are; zero attributes would too, so none is NORMAL.
  FILE_BASIC_INFO change{};
  change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!::SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change)) {
    // A descriptor opened only to read may not change the file: the owner's EPERM.
    if (::GetLastError() == ERROR_ACCESS_DENIED) return errno = EPERM, -1;
    return WidePath::Fail();
  }
  return 0;
}

// The file's data and attributes on the device. FlushFileBuffers needs a handle that may
// write. A folder has nothing to flush of its own: every rename here is written through
// (Rename) and the file system journals its entries, so a folder's sync is done. A file
// opened only to read is flushed through a second handle that may write, where this user
// may; where not, the descriptor wrote nothing, and its writers flush their own.
int Flush(HANDLE h) {
  if (::FlushFileBuffers(h)) return 0;
  if (::GetLastError() != ERROR_ACCESS_DENIED) return WidePath::Fail();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return 0;
  const HANDLE writable = ::ReOpenFile(h, GENERIC_WRITE, kShareAll, 0);
  if (writable == INVALID_HANDLE_VALUE)
    return ::GetLastError() == ERROR_ACCESS_DENIED ? 0 : WidePath::Fail();
  const bool flushed = ::FlushFileBuffers(writable);
  const DWORD error = ::GetLastError();
  ::CloseHandle(writable);
  return flushed ? 0 : (errno = WidePath::ErrnoOf(error), -1);
}

}  // namespace

int Syscalls::Open(const char* path, OpenMode mode) {
  if (int err = FaultSeam::Injected(SysCall::Open)) return errno = err, -1;
  // Backup semantics let a folder be opened for reading, as open(2) does; Status then
  // tells the caller it is no file. (Without the privilege that the name suggests they
  // grant nothing more.) A file is never opened in a way that waits: NonBlocking needs
  // nothing more, and a device name such as "NUL" is a plain name under "\\?\".
  const HANDLE h = OpenHandle(path, AccessOfMode(mode), OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              Has(mode, OpenMode::NoFollow));
  if (h == INVALID_HANDLE_VALUE) return -1;
  return Adopt(h, CrtFlagsOf(mode));
}

int Syscalls::OpenFolder(const char* path) {
  if (int err = FaultSeam::Injected(SysCall::OpenFolder)) return errno = err, -1;
  const HANDLE h = OpenHandle(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false);
  if (h == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(h);
    return errno = ENOTDIR, -1;
  }
  return Adopt(h, _O_RDONLY);
}

int Syscalls::Create(const char* path, OpenMode mode, std::uint32_t permissions) {
  if (int err = FaultSeam::Injected(SysCall::Create)) return errno = err, -1;
  // Without the owner's write bit the file is made read-only; this handle still writes it,
  // as a descriptor from open(2) with such a mode does.
  const DWORD attributes =
      (permissions & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  const HANDLE h = OpenHandle(path, AccessOfMode(mode),
                              Has(mode, OpenMode::Exclusive) ? CREATE_NEW : OPEN_ALWAYS, attributes,
                              Has(mode, OpenMode::NoFollow));
  if (h == INVALID_HANDLE_VALUE) return -1;
  return Adopt(h, CrtFlagsOf(mode));
}

int Syscalls::Duplicate(int fd) {
  if (int err = FaultSeam::Injected(SysCall::Duplicate)) return errno = err, -1;
  // A duplicate handle is of the same file object, which holds the byte-range locks: the
  // two descriptors share them, as two descriptors of one open file do.
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), HandleOf(fd), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
    return WidePath::Fail();
  return Adopt(copy, 0);
}

std::int64_t Syscalls::Pread(int fd, void* buf, std::size_t count, std::uint64_t offset) {
  if (int err = FaultSeam::Injected(SysCall::Read)) return FaultSeam::InjectedCount(err);
  // An offset in OVERLAPPED reads there; on a handle opened for synchronous I/O it also
  // moves the handle's position, which only the streams' Read and Write use, and never on
  // a file that is read at offsets.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!::ReadFile(HandleOf(fd), buf, static_cast<DWORD>(std::min(count, kLargestTransfer)), &got,
                  &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return WidePath::Fail();
  }
  return got;
}

std::int64_t Syscalls::Pwrite(int fd, const void* buf, std::size_t count, std::uint64_t offset) {
  if (int err = FaultSeam::Injected(SysCall::Write)) return FaultSeam::InjectedCount(err);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD put = 0;
  if (!::WriteFile(HandleOf(fd), buf, static_cast<DWORD>(std::min(count, kLargestTransfer)), &put,
                   &at))
    return WidePath::Fail();
  return put;
}

std::int64_t Syscalls::Read(int fd, void* buf, std::size_t count) {
  if (int err = FaultSeam::Injected(SysCall::Read)) return FaultSeam::InjectedCount(err);
  DWORD got = 0;
  if (!::ReadFile(HandleOf(fd), buf, static_cast<DWORD>(std::min(count, kLargestTransfer)), &got,
                  nullptr)) {
    // A pipe whose writer has gone has ended, as read(2) says with 0.
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return WidePath::Fail();
  }
  return got;
}

std::int64_t Syscalls::Write(int fd, const void* buf, std::size_t count) {
  if (int err = FaultSeam::Injected(SysCall::Write)) return FaultSeam::InjectedCount(err);
  DWORD put = 0;
  if (!::WriteFile(HandleOf(fd), buf, static_cast<DWORD>(std::min(count, kLargestTransfer)), &put,
                   nullptr))
    return WidePath::Fail();
  return put;
}

// Windows moves no bytes between two files in the kernel for the engine: both answer
// ENOSYS, and their callers copy through a buffer.
std::int64_t Syscalls::SendFile(int, int, std::uint64_t&, std::size_t) {
  if (int err = FaultSeam::Injected(SysCall::Copy)) return FaultSeam::InjectedCount(err);
  return errno = ENOSYS, -1;
}

std::int64_t Syscalls::CopyFileRange(int, std::uint64_t&, int, std::uint64_t&, std::size_t) {
  if (int err = FaultSeam::Injected(SysCall::Copy)) return FaultSeam::InjectedCount(err);
  return errno = ENOSYS, -1;
}

int Syscalls::Rename(const char* from, const char* to) {
  if (int err = FaultSeam::Injected(SysCall::Rename)) return errno = err, -1;
  const std::wstring target = WidePath::Of(to);
  if (target.empty()) return -1;
  const HANDLE h = OpenForDeletion(from);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD error = 0;
  const bool renamed = RenamePosix(h, target, error);
  ::CloseHandle(h);
  if (renamed) return 0;
  if (!ClassRefused(error)) return errno = WidePath::ErrnoOf(error), -1;
  // A volume without POSIX renames (FAT, exFAT, Windows before 10): the classic replace,
  // written through so that the new name is on the device when the call returns, as the
  // engine's later folder sync would otherwise make sure.
  const std::wstring source = WidePath::Of(from);
  if (source.empty()) return -1;
  if (!::MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return WidePath::Fail();
  return 0;
}

int Syscalls::Link(const char* existing, const char* name) {
  if (int err = FaultSeam::Injected(SysCall::Link)) return errno = err, -1;
  const std::wstring from = WidePath::Of(existing);
  const std::wstring to = WidePath::Of(name);
  if (from.empty() || to.empty()) return -1;
  // FAT and exFAT answer ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED: ENOSYS, which the
  // engine takes for "no hard links here".
  if (!::CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return WidePath::Fail();
  return 0;
}

int Syscalls::Unlink(const char* path) {
  if (int err = FaultSeam::Injected(SysCall::Unlink)) return errno = err, -1;
  const HANDLE h = OpenForDeletion(path);
  if (h == INVALID_HANDLE_VALUE) return -1;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      !IsNameLink(tag.FileAttributes, tag.ReparseTag)) {
    ::CloseHandle(h);
    return errno = EISDIR, -1;
  }
  // POSIX semantics: the name goes now, even while others hold the file open, and a new
  // file may take it at once. Without them (FAT, older systems) the name stays, pending,
  // until the last handle closes. The read-only attribute does not stand in the way, as a
  // file's mode does not for unlink(2).
  FILE_DISPOSITION_INFO_EX posix{};
  posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  bool removed = ::SetFileInformationByHandle(h, kDispositionInfoEx, &posix, sizeof posix);
  DWORD error = removed ? 0 : ::GetLastError();
  if (!removed && ClassRefused(error)) {
    FILE_DISPOSITION_INFO classic{};
    classic.DeleteFile = TRUE;
    removed = ::SetFileInformationByHandle(h, FileDispositionInfo, &classic, sizeof classic);
    error = removed ? 0 : ::GetLastError();
    // The classic removal refuses a read-only file: the attribute goes first, and comes
    // back if the file still cannot be removed.
    if (!removed && error == ERROR_ACCESS_DENIED &&
        (tag.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
      const HANDLE attributes = ::ReOpenFile(h, FILE_WRITE_ATTRIBUTES, kShareAll, 0);
      if (attributes != INVALID_HANDLE_VALUE && ChangeAttributes(attributes, false) == 0) {
        removed = ::SetFileInformationByHandle(h, FileDispositionInfo, &classic, sizeof classic);
        error = removed ? 0 : ::GetLastError();
        if (!removed) static_cast<void>(ChangeAttributes(attributes, true));
      }
      if (attributes != INVALID_HANDLE_VALUE) ::CloseHandle(attributes);
    }
  }
  ::CloseHandle(h);
  if (!removed) return errno = WidePath::ErrnoOf(error), -1;
  return 0;
}

int Syscalls::Close(int fd) {
  // An injected failure still releases the descriptor, as a real failing close does. The
  // handle's locks go with its last handle, as flock's go with the open file.
  const int err = FaultSeam::Injected(SysCall::Close);
  const int r = ::_close(fd);
  if (err != 0) return errno = err, -1;
  return r;
}

int Syscalls::Fsync(int fd) {
  if (int err = FaultSeam::Injected(SysCall::Fsync)) return errno = err, -1;
  return Flush(HandleOf(fd));
}

int Syscalls::Fdatasync(int fd) {
  if (int err = FaultSeam::Injected(SysCall::Fsync)) return errno = err, -1;
  // Windows has one flush, of data and attributes both.
  return Flush(HandleOf(fd));
}

int Syscalls::Syncfs(int) {
  if (int err = FaultSeam::Injected(SysCall::Syncfs)) return errno = err, -1;
  // Flushing a whole volume takes administrator rights on Windows. Nothing needs it here:
  // every file the engine writes is flushed on its own (Fsync) before it is committed,
  // and every rename is written through, so the volume holds all of it already.
  return 0;
}

int Syscalls::StartWriteback(int) {
  if (int err = FaultSeam::Injected(SysCall::Writeback)) return errno = err, -1;
  // Windows' cache manager writes dirty pages out by itself; there is no call to start it
  // for one file short of flushing it, which would wait.
  return 0;
}

int Syscalls::Fchmod(int fd, std::uint32_t mode) {
  if (int err = FaultSeam::Injected(SysCall::Chmod)) return errno = err, -1;
  // The one mode bit Windows keeps: the owner's write bit, as the read-only attribute.
  return ChangeAttributes(HandleOf(fd), (mode & 0200) == 0);
}

int Syscalls::SetModified(int fd, FileTime modified) {
  if (int err = FaultSeam::Injected(SysCall::Chmod)) return errno = err, -1;
  // FILETIME keeps 100 ns: the nanoseconds below them are lost, as on NTFS itself. A time
  // before 1601 cannot be kept at all.
  const std::int64_t ticks = std::max<std::int64_t>(TicksOf(modified), 0);
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  if (!::SetFileTime(HandleOf(fd), nullptr, nullptr, &time)) return WidePath::Fail();
  return 0;
}

int Syscalls::Fchown(int, std::optional<std::uint32_t>, std::uint32_t) {
  if (int err = FaultSeam::Injected(SysCall::Chmod)) return errno = err, -1;
  // No file has an owner or group in the engine's sense on Windows (Status gives all of
  // them the process's): there is nothing to give back.
  return 0;
}

int Syscalls::Lock(int fd, LockMode mode) {
  if (int err = FaultSeam::Injected(SysCall::Lock)) return errno = err, -1;
  const HANDLE h = HandleOf(fd);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kLockByte);
  at.OffsetHigh = static_cast<DWORD>(kLockByte >> 32);
  // A lock held already is given up first, as flock(2) converts one: Windows would refuse
  // an exclusive lock over this handle's own shared one. Where none is held this fails,
  // and changes nothing.
  OVERLAPPED unlockAt = at;
  ::UnlockFileEx(h, 0, 1, 0, &unlockAt);
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!::LockFileEx(h, flags, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return errno = EWOULDBLOCK, -1;
    return errno = WidePath::ErrnoOf(error), -1;
  }
  return 0;
}

// Windows locks no byte of a folder, so a reader has no mark to set: both answer ENOSYS,
// and the set's lock falls back to what it does on any file system without folder locks.
// A reader takes the lock file's shared lock (Lock), creating the file where it may, and a
// writer's exclusive lock stands against it; that works across a network share too, where
// any mark kept by this machine alone would not.
int Syscalls::MarkFolder(int, std::uint64_t) {
  if (int err = FaultSeam::Injected(SysCall::Lock)) return errno = err, -1;
  return errno = ENOSYS, -1;
}

int Syscalls::FolderMarked(int, std::uint64_t, bool& marked) {
  if (int err = FaultSeam::Injected(SysCall::Lock)) return errno = err, -1;
  marked = false;
  return errno = ENOSYS, -1;
}

int Syscalls::Status(int fd, FileFacts& facts) {
  if (int err = FaultSeam::Injected(SysCall::Status)) return errno = err, -1;
  return FactsOf(HandleOf(fd), facts);
}

int Syscalls::Lookup(const char* path, bool followLinks, FileFacts& facts) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  return LookAt(path, followLinks, facts);
}

int Syscalls::ReadFolder(const char* path, const std::function<void(const char* name)>& visit) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  std::wstring pattern = WidePath::Of(path);
  if (pattern.empty()) return -1;
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty root folder has not even "." and "..".
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
    return WidePath::Fail();
  }
  int r = 0;
  try {
    do {
      visit(WidePath::ToUtf8(entry.cFileName).c_str());
    } while (::FindNextFileW(find, &entry));
    if (::GetLastError() != ERROR_NO_MORE_FILES) r = WidePath::Fail();
  } catch (...) {
    ::FindClose(find);
    throw;
  }
  const int err = errno;
  ::FindClose(find);
  errno = err;
  return r;
}

int Syscalls::ReadLink(const char* path, std::string& target) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  FileFacts facts;
  if (LookAt(path, false, facts) != 0) return -1;
  if (!facts.IsLink()) return errno = EINVAL, -1;
  // What the link names, resolved to the end by the system: an absolute path, so the
  // engine needs to read no reparse data of its own.
  return WithLookHandle(path, 0, [&](HANDLE h) { return FinalPathOf(h, target); });
}

int Syscalls::RealPath(const char* path, std::string& resolved) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  return WithLookHandle(path, 0, [&](HANDLE h) { return FinalPathOf(h, resolved); });
}

int Syscalls::MayWrite(const char* path) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  const std::wstring wide = WidePath::Of(path);
  if (wide.empty()) return -1;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return WidePath::Fail();
  std::wstring fileSystem;
  DWORD flags = 0;
  if (VolumeOf(wide, fileSystem, flags) && (flags & FILE_READ_ONLY_VOLUME) != 0)
    return errno = EROFS, -1;
  // The system's own access check, without writing anything: a handle that asks for the
  // right to add a file to the folder (or to write the file) is granted only where the
  // ACLs, and a file's read-only attribute, allow it.
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const HANDLE h = ::CreateFileW(wide.c_str(), folder ? FILE_ADD_FILE : FILE_WRITE_DATA, kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return WidePath::Fail();
  ::CloseHandle(h);
  return 0;
}

int Syscalls::FolderOf(const char* path, FolderFacts& facts) {
  if (int err = FaultSeam::Injected(SysCall::Lookup)) return errno = err, -1;
  const std::wstring wide = WidePath::Of(path);
  if (wide.empty()) return -1;
  if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return WidePath::Fail();
  std::wstring fileSystem;
  DWORD flags = 0;
  if (!VolumeOf(wide, fileSystem, flags)) return WidePath::Fail();
  facts = {};
  facts.readOnly = (flags & FILE_READ_ONLY_VOLUME) != 0;
  // "FAT", "FAT32" (and "FAT12", "FAT16" where a driver says so) keep files below 4 GiB;
  // "exFAT" does not. Both make file numbers up, as on Linux. Every folder on Windows
  // ignores case, which the engine finds out by looking (FolderCase), not from here.
  if (fileSystem == L"exFAT")
    facts.fileSystem = FolderFacts::FileSystem::Exfat;
  else if (fileSystem.starts_with(L"FAT"))
    facts.fileSystem = FolderFacts::FileSystem::Fat;
  return 0;
}

int Syscalls::FreeSpace(const char* path, std::optional<std::uint64_t>& bytes) {
  if (int err = FaultSeam::Injected(SysCall::Statvfs)) return errno = err, -1;
  std::wstring wide = WidePath::Of(path);
  if (wide.empty()) return -1;
  if (!wide.ends_with(L'\\')) wide += L'\\';  // a folder, as a network path must be named
  ULARGE_INTEGER available{}, total{}, free{};
  if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, &total, &free)) return WidePath::Fail();
  // What this user may still use (quotas counted), as statvfs's f_bavail; a volume that
  // reports no size says nothing of its room.
  bytes = std::nullopt;
  if (total.QuadPart != 0) bytes = available.QuadPart;
  return 0;
}

void Syscalls::Advise(int, std::uint64_t, std::uint64_t, Advice) {
  // Windows takes such hints only when a file is opened (FILE_FLAG_SEQUENTIAL_SCAN), and
  // its cache reads ahead on its own when a file is read in order.
  if (FaultSeam::Injected(SysCall::Advise) != 0) return;
}

bool Syscalls::AnyResident(int, std::uint64_t) {
  // Windows cannot be asked which pages of a file its cache holds: the answer is yes.
  [[maybe_unused]] const int injected = FaultSeam::Injected(SysCall::Status);
  return true;
}

std::uint32_t Syscalls::Umask() {
  // Windows has no umask: a new file gets the folder's inherited ACL, whatever the mode.
  return 0;
}

std::uint32_t Syscalls::EffectiveUser() {
  // As Status's owner of every file: no file is another user's in the engine's sense.
  return 0;
}

std::uint32_t Syscalls::EffectiveGroup() {
  return 0;
}

std::size_t Syscalls::PageSize() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

bool Syscalls::IsTerminal(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(fd), &mode) != 0;
}

// Windows counts names and paths in UTF-16 units: 255 for a name, 32767 for a path (in
// its "\\?\" form). The engine counts in UTF-8 bytes, where each unit takes at most three,
// so these are the longest a name or path may be in UTF-8 and still fit; one of more units
// than Windows takes is refused by the system itself, with ENAMETOOLONG or EINVAL.
std::size_t Syscalls::LongestName() {
  return 255 * 3;
}

std::size_t Syscalls::LongestPath() {
  return 32767 * 3;
}

}  // namespace tesmarin
