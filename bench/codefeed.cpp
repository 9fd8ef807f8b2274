// tesmarin-codefeed: two ways to hand a split's data to the recovery coder, each timed on
// the same file: read into a buffer with pread (what the split does), or looked at
// through a read-only mapping of the file, so that no byte is copied into the program.
// The mapping is made resident a window at a time (MADV_POPULATE_READ) and dropped after
// it is coded (MADV_DONTNEED), so that the resident set stays small as the split's must.
// The file is read as 16 pieces side by side, a stripe at a time, coded into 2 parity rows
// (the Cauchy code of the recovery pieces) and checked with CRC-64, as a split of a
// 16-piece group with --recovery 2 reads it. The kernel's own copy of the file into a new
// one (copy_file_range), what a split without recovery pieces costs, is timed for scale.
//
//     tesmarin-codefeed FILE ROUNDS
//
// FILE's length must be a multiple of 16 × 1 MiB; the copy goes to FILE.copy, removed
// again. Prints one line per round: seconds for the copy, for pread, for the mapping.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/recovery/code/CauchyCode.h"
#include "engine/recovery/code/Crc64.h"
#include "engine/sys/AlignedBuffer.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14
#endif

namespace {

using tesmarin::AlignedBuffer;
using tesmarin::CauchyCode;
using tesmarin::Crc64;

constexpr unsigned kPieces = 16;
constexpr unsigned kRows = 2;
// A part of a stripe as the split's coder reads it (4 MiB for 2 threads, 18 symbols),
// rounded to a power of two, and the window made resident at a time per piece.
constexpr std::size_t kPart = 128 << 10;
constexpr std::size_t kWindow = 256 << 10;

[[noreturn]] void Die(const char* what, const std::string& name) {
  std::fprintf(stderr, "tesmarin-codefeed: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Codes one part of every piece; sums the CRCs so that nothing is optimised away.
std::uint64_t Code(const CauchyCode& code, const std::byte* const* data, AlignedBuffer& parity) {
  std::byte* outputs[kRows];
  for (unsigned r = 0; r < kRows; ++r) outputs[r] = parity.Data() + r * kPart;
  std::uint64_t crcs = 0;
  for (unsigned t = 0; t < kPieces; ++t) crcs += Crc64::Extend(0, std::span(data[t], kPart));
  code.Encode(kPart, std::span(data, kPieces), std::span(outputs, kRows));
  for (unsigned r = 0; r < kRows; ++r) crcs += Crc64::Extend(0, std::span(outputs[r], kPart));
  return crcs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tesmarin-codefeed FILE ROUNDS\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  const int rounds = std::atoi(argv[2]);
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) Die("cannot open", path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) Die("cannot stat", path);
  const std::size_t length = static_cast<std::size_t>(st.st_size);
  if (length == 0 || length % (kPieces << 20) != 0) {
    std::fputs("tesmarin-codefeed: FILE must be a multiple of 16 MiB long\n", stderr);
    return 2;
  }
  const std::size_t piece = length / kPieces;
  const CauchyCode code(kPieces, kRows);
  AlignedBuffer buffer(kPieces * kPart);
  AlignedBuffer parity(kRows * kPart);
  const std::string copy = path + ".copy";
  std::uint64_t sink = 0;

  for (int round = 0; round < rounds; ++round) {
    // The kernel's copy, for scale.
    auto start = std::chrono::steady_clock::now();
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) Die("cannot create", copy);
    off_t in = 0;
    while (in < static_cast<off_t>(length))
      if (::copy_file_range(fd, &in, out, nullptr, length - static_cast<std::size_t>(in), 0) <= 0)
        Die("cannot copy", path);
    ::close(out);
    const double copied = Seconds(start);
    ::unlink(copy.c_str());

    // pread into the coder's buffer.
    start = std::chrono::steady_clock::now();
    const std::byte* data[kPieces];
    for (std::size_t at = 0; at < piece; at += kPart) {
      for (unsigned t = 0; t < kPieces; ++t) {
        std::byte* slot = buffer.Data() + t * kPart;
        if (::pread(fd, slot, kPart, static_cast<off_t>(t * piece + at)) !=
            static_cast<ssize_t>(kPart))
          Die("cannot read", path);
        data[t] = slot;
      }
      sink += Code(code, data, parity);
    }
    const double read = Seconds(start);

    // The mapping, a window at a time.
    start = std::chrono::steady_clock::now();
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) Die("cannot map", path);
    auto* base = static_cast<std::byte*>(map);
    for (std::size_t at = 0; at < piece; at += kWindow) {
      for (unsigned t = 0; t < kPieces; ++t)
        if (::madvise(base + t * piece + at, kWindow, MADV_POPULATE_READ) != 0)
          Die("cannot populate", path);
      for (std::size_t part = 0; part < kWindow; part += kPart) {
        for (unsigned t = 0; t < kPieces; ++t) data[t] = base + t * piece + at + part;
        sink += Code(code, data, parity);
      }
      for (unsigned t = 0; t < kPieces; ++t)
        ::madvise(base + t * piece + at, kWindow, MADV_DONTNEED);
    }
    ::munmap(map, length);
    const double mapped = Seconds(start);
    std::printf("%.3f %.3f %.3f\n", copied, read, mapped);
  }
  return sink == 42 ? 1 : 0;
}
