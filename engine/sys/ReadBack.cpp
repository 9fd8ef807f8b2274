/*
 * Checks that a file's bytes on the medium match what was written, by comparing SHA-256 digests
 * block by block. Builder makes the digests, from bytes handed to it or read from a descriptor,
 * and gives them up together with the total length. The check first drops the file's cached pages,
 * then reads it again and reports the offset where a difference shows. Both sides must cut blocks
 * at the same kBlock borders.
 */
#include "engine/sys/ReadBack.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/IoError.h"
#include "engine/sys/RegularFile.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {

namespace {

ReadBack::Reach DropOpen(int fd, std::uint64_t length) {
  // Only clean pages can go: what a copy left in memory, not yet on the medium (a cp
  // onto a stick returns before the stick has it), goes there first. That changes no
  // byte of the file. A medium that takes no sync (read-only) has nothing dirty anyway.
  (void)Syscalls::Fdatasync(fd);
  Syscalls::Advise(fd, 0, 0, Advice::DontNeed);
  // The advice to drop pages binds the kernel to nothing, so the cache is asked afterwards: any
  // page still resident means Memory, as a read could then be served without the medium.
  return Syscalls::AnyResident(fd, length) ? ReadBack::Reach::Memory : ReadBack::Reach::Medium;
}

}  // namespace

// The digests don't depend on how the bytes are cut into calls: inBlock_ carries the fill of the
// open block from one call to the next, and a digest is stored here only once the block is full.
void WrittenBlocks::Builder::Add(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock - inBlock_, bytes.size()));
    sha_.Update(bytes.data(), take);
    inBlock_ += take;
    done_.length += take;
    bytes = bytes.subspan(take);
    if (inBlock_ == kBlock) {
      done_.blocks.push_back(sha_.Final());
      inBlock_ = 0;
    }
  }
}

WrittenBlocks WrittenBlocks::Builder::Take() {
  // A tail shorter than a block gets its own digest; a length of 0 or a multiple of kBlock adds
  // none.
  if (inBlock_ > 0) done_.blocks.push_back(sha_.Final());
  inBlock_ = 0;
  return std::exchange(done_, WrittenBlocks{});
}

void WrittenBlocks::Builder::AddFrom(int fd, std::uint64_t offset, std::uint64_t length,
                                     const std::string& path, const std::stop_token& stop,
                                     const std::function<void(std::uint64_t)>& progress) {
  std::vector<std::byte> buffer(
      static_cast<std::size_t>(std::min(kBlock, std::max<std::uint64_t>(length, 1))));
  for (std::uint64_t done = 0; done < length;) {
    OperationCancelled::ThrowIfRequested(stop);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    const std::int64_t got = Syscalls::Pread(fd, buffer.data(), want, offset + done);
    if (got < 0) throw IoError(errno, path);
    // What was written is there in full: a shorter file changed under the run.
    if (got == 0) throw IoError(EIO, path);
    Add({buffer.data(), static_cast<std::size_t>(got)});
    done += static_cast<std::uint64_t>(got);
    if (progress) progress(static_cast<std::uint64_t>(got));
  }
}

WrittenBlocks WrittenBlocks::Of(int fd, std::uint64_t length, const std::string& path,
                                const std::stop_token& stop,
                                const std::function<void(std::uint64_t)>& progress) {
  Builder written;
  written.AddFrom(fd, 0, length, path, stop, progress);
  return written.Take();
}

ReadBack::Reach ReadBack::Drop(const std::string& path) {
  const RegularFile::Opened file = RegularFile::Open(path, OpenMode::Read);
  if (!file.fd.Valid()) return Reach::Medium;
  return DropOpen(file.fd.Get(), file.facts.size);
}

ReadBack::Result ReadBack::Of(const std::string& path, const WrittenBlocks& written,
                              const std::stop_token& stop,
                              const std::function<void(std::uint64_t)>& progress) {
  const RegularFile::Opened file = RegularFile::Open(path, OpenMode::Read);
  if (!file.fd.Valid()) throw IoError(file.notRegular ? EACCES : file.err, path);
  const int fd = file.fd.Get();
  const std::uint64_t length = file.facts.size;
  Result result;
  result.reach = DropOpen(fd, length);
  // A comparison served from the cache would say nothing of the medium, so none is made.
  if (result.reach == Reach::Memory) return result;
  Syscalls::Advise(fd, 0, 0, Advice::Sequential);
  std::vector<std::byte> buffer(static_cast<std::size_t>(WrittenBlocks::kBlock));
  Sha256 sha;
  const std::uint64_t common = std::min(length, written.length);
  std::uint64_t at = 0;
  for (std::size_t b = 0; at < common; ++b) {
    OperationCancelled::ThrowIfRequested(stop);
    // Measured against the written length, not common: a file that ends inside a block comes up
    // short and is reported at that block's start.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(WrittenBlocks::kBlock, written.length - at));
    std::size_t have = 0;
    while (have < want) {
      const std::int64_t got = Syscalls::Pread(fd, buffer.data() + have, want - have, at + have);
      if (got < 0) throw IoError(errno, path);
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    sha.Update(buffer.data(), have);
    // What was read back goes from memory again: a check of gigabytes leaves the cache
    // as it found it.
    Syscalls::Advise(fd, at, have, Advice::DontNeed);
    if (progress) progress(have);
    if (have < want || b >= written.blocks.size() || sha.Final() != written.blocks[b]) {
      result.firstBad = at;
      return result;
    }
    at += have;
  }
  // All compared blocks matched, but the lengths may still differ: with 3 full blocks written and
  // 2 in the file, firstBad is 2 * kBlock; with a longer file, it is the written length.
  if (length != written.length) result.firstBad = common;
  return result;
}

}  // namespace tesmarin
