// tesmarin-joinprobe: copies piece files one after another into one output with
// copy_file_range, either on one thread or on several threads that each take whole pieces
// and write them at their own offsets, so that no two threads touch the same range. If
// the threads finish no sooner than one thread, writes into one file are serialised
// (by the inode's lock) and a join has nothing to gain from threads.
//
// With --apart each thread writes into a file of its own instead (OUTPUT.1, OUTPUT.2,
// ...), at the same offsets: the same copies without a shared inode, which tells whether
// the threads can run side by side on this machine at all.
//
// It does only the copy: no temp name, no sync, no checks. The outputs are made anew.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kUsageText[] = "usage: tesmarin-joinprobe [--apart] THREADS OUTPUT PIECE...\n";

struct Piece {
  int fd = -1;
  off_t length = 0;
  off_t offset = 0;  // where it goes in the output
};

[[noreturn]] void Die(const char* what, const std::string& name) {
  std::fprintf(stderr, "tesmarin-joinprobe: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool apart = argc > 1 && std::string(argv[1]) == "--apart";
  const int first = apart ? 2 : 1;
  if (argc < first + 3) {
    std::fputs(kUsageText, stderr);
    return 2;
  }
  char* end = nullptr;
  const long threads = std::strtol(argv[first], &end, 10);
  if (*end != '\0' || threads < 1 || threads > 64) {
    std::fputs(kUsageText, stderr);
    return 2;
  }
  const std::string output = argv[first + 1];

  std::vector<Piece> pieces;
  off_t total = 0;
  for (int i = first + 2; i < argc; ++i) {
    Piece piece;
    piece.fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (piece.fd < 0 || ::fstat(piece.fd, &st) != 0) Die("cannot read", argv[i]);
    piece.length = st.st_size;
    piece.offset = total;
    total += st.st_size;
    pieces.push_back(piece);
  }
  // One output for all threads, or one per thread.
  std::vector<int> outs;
  for (long t = 0; t < (apart ? threads : 1); ++t) {
    const std::string name = apart ? output + "." + std::to_string(t + 1) : output;
    outs.push_back(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (outs.back() < 0) Die("cannot write", name);
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&](long thread) {
    const int out = outs[apart ? static_cast<std::size_t>(thread) : 0];
    for (std::size_t i = next++; i < pieces.size(); i = next++) {
      off_t in = 0;
      off_t at = pieces[i].offset;
      while (in < pieces[i].length) {
        const ssize_t r = ::copy_file_range(pieces[i].fd, &in, out, &at,
                                            static_cast<std::size_t>(pieces[i].length - in), 0);
        if (r <= 0) {
          std::perror("tesmarin-joinprobe: copy_file_range");
          failed = true;
          return;
        }
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    for (long t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
  }
  for (const int out : outs)
    if (::close(out) != 0) Die("cannot write", output);
  return failed ? 1 : 0;
}
