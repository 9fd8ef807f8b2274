// tesmarin-joinhash: two ways for a join to hash the bytes it writes, timed on the same
// pieces, for the choice in docs/PERFORMANCE.md.
//
//   reread  each piece is copied in the kernel (copy_file_range), then read back from the
//           output's own descriptor by a hashing thread, while the next piece is copied:
//           what JoinOperation does.
//   buffer  each piece is read into a buffer, hashed there and written from it, on one
//           thread: every byte passes through user space once.
//
// It does only the copy and the hash: no temp name, no sync, no checks. The output is made
// anew for every run, and the hashes of both ways are printed to show they agree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sys/Sha256.h"

namespace {

using tesmarin::Sha256;

struct Piece {
  int fd = -1;
  off_t length = 0;
};

[[noreturn]] void Die(const char* what, const std::string& name) {
  std::fprintf(stderr, "tesmarin-joinhash: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

// A digest of the digests, to compare the two ways in one line.
std::string Summary(const std::vector<Sha256::Digest>& digests) {
  Sha256 all;
  for (const auto& d : digests) all.Update(d.data(), d.size());
  return Sha256::Hex(all.Final()).substr(0, 16);
}

std::vector<Sha256::Digest> Reread(const std::vector<Piece>& pieces, int out) {
  std::vector<Sha256::Digest> digests(pieces.size());
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::size_t, off_t>> queue;  // piece, its offset in the output
  bool closing = false;
  std::thread hasher([&] {
    Sha256 sha;
    std::vector<std::byte> buffer(Sha256::kBlockSize);
    for (;;) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !queue.empty() || closing; });
      if (queue.empty()) return;
      const auto [k, offset] = queue.front();
      queue.pop_front();
      lock.unlock();
      if (!sha.UpdateFromFile(out, static_cast<std::uint64_t>(offset),
                              static_cast<std::uint64_t>(pieces[k].length), buffer))
        Die("reading back", "the output");
      digests[k] = sha.Final();
    }
  });
  off_t at = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const off_t start = at;
    off_t in = 0;
    while (in < pieces[k].length) {
      const ssize_t r = ::copy_file_range(pieces[k].fd, &in, out, &at,
                                          static_cast<std::size_t>(pieces[k].length - in), 0);
      if (r <= 0) Die("copying", "a piece");
    }
    std::lock_guard lock(mutex);
    queue.emplace_back(k, start);
    changed.notify_all();
  }
  {
    std::lock_guard lock(mutex);
    closing = true;
    changed.notify_all();
  }
  hasher.join();
  return digests;
}

std::vector<Sha256::Digest> Buffer(const std::vector<Piece>& pieces, int out) {
  std::vector<Sha256::Digest> digests(pieces.size());
  std::vector<std::byte> buffer(Sha256::kBlockSize);
  Sha256 sha;
  off_t at = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    for (off_t in = 0; in < pieces[k].length;) {
      const ssize_t r = ::pread(pieces[k].fd, buffer.data(), buffer.size(), in);
      if (r <= 0) Die("reading", "a piece");
      sha.Update(buffer.data(), static_cast<std::size_t>(r));
      if (::pwrite(out, buffer.data(), static_cast<std::size_t>(r), at) != r)
        Die("writing", "the output");
      in += r;
      at += r;
    }
    digests[k] = sha.Final();
  }
  return digests;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[1], "reread") != 0 && std::strcmp(argv[1], "buffer") != 0)) {
    std::fputs("usage: tesmarin-joinhash reread|buffer OUTPUT PIECE...\n", stderr);
    return 2;
  }
  std::vector<Piece> pieces;
  std::uint64_t total = 0;
  for (int i = 3; i < argc; ++i) {
    Piece p;
    p.fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (p.fd < 0) Die("opening", argv[i]);
    struct stat st {};
    if (::fstat(p.fd, &st) != 0) Die("looking at", argv[i]);
    p.length = st.st_size;
    total += static_cast<std::uint64_t>(st.st_size);
    pieces.push_back(p);
  }
  ::unlink(argv[2]);
  const int out = ::open(argv[2], O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) Die("creating", argv[2]);
  const auto start = std::chrono::steady_clock::now();
  const auto digests =
      std::strcmp(argv[1], "reread") == 0 ? Reread(pieces, out) : Buffer(pieces, out);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %.3f s %.0f MB/s %s\n", argv[1], seconds, total / seconds / 1e6,
              Summary(digests).c_str());
  ::close(out);
  return 0;
}
