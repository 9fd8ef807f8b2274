// The calls of a split's commit over an old set, timed three ways in the current folder
// (docs/PERFORMANCE.md): one by one as the commit makes them, the same calls batched
// through io_uring, and with renameat2(RENAME_EXCHANGE) in place of the link and the
// rename. Run by hand in an empty folder on the filesystem to measure:
//
//   tesmarin-commitprobe calls|uring|exchange [PIECES] [IOWQ_WORKERS]
//
// It lays PIECES (default 51,201) old pieces F.dpN of 1 KB and as many new ones under
// their working names, syncs, then times: every old piece given a second name and the new
// one renamed over it (the exchange instead swaps the two names), then every old piece
// removed. With uring, IOWQ_WORKERS > 0 caps the kernel's worker threads for the ring.
// bench/CMakeLists.txt builds it where liburing's headers are (Debian's liburing-dev).
#include <fcntl.h>
#include <liburing.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Final(int i) {
  return "F.dp" + std::to_string(i);
}
std::string Working(int i) {
  return ".F.dp" + std::to_string(i) + ".tesmarin-new";
}
std::string Second(int i) {
  return ".F.dp" + std::to_string(i) + ".tesmarin-prev";
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

void Check(int r, const char* what) {
  if (r < 0) {
    fprintf(stderr, "%s: %s\n", what, strerror(-r));
    exit(1);
  }
}

void Lay(int pieces) {
  const std::vector<char> bytes(1024, 'x');
  for (int i = 0; i < pieces; ++i)
    for (const std::string& name : {Final(i), Working(i)}) {
      const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || write(fd, bytes.data(), bytes.size()) != 1024 || close(fd) != 0)
        Check(-errno, "lay");
    }
  sync();
}

// Kind 0: the second names; 1: the renames; 2: the removals.
void Batched(io_uring& ring, int pieces, int kind) {
  constexpr int kBatch = 512;
  std::vector<std::string> from(kBatch), to(kBatch);
  for (int first = 0; first < pieces; first += kBatch) {
    const int end = std::min(pieces, first + kBatch);
    for (int i = first; i < end; ++i) {
      io_uring_sqe* sqe = io_uring_get_sqe(&ring);
      std::string& a = from[i - first];
      std::string& b = to[i - first];
      if (kind == 0) {
        a = Final(i), b = Second(i);
        io_uring_prep_linkat(sqe, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 0);
      } else if (kind == 1) {
        a = Working(i), b = Final(i);
        io_uring_prep_renameat(sqe, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 0);
      } else {
        a = Second(i);
        io_uring_prep_unlinkat(sqe, AT_FDCWD, a.c_str(), 0);
      }
    }
    Check(io_uring_submit_and_wait(&ring, static_cast<unsigned>(end - first)), "submit");
    for (int i = first; i < end; ++i) {
      io_uring_cqe* cqe = nullptr;
      Check(io_uring_wait_cqe(&ring, &cqe), "wait");
      Check(cqe->res, "request");
      io_uring_cqe_seen(&ring, cqe);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s calls|uring|exchange [PIECES] [IOWQ_WORKERS]\n", argv[0]);
    return 2;
  }
  const std::string way = argv[1];
  const int pieces = argc > 2 ? atoi(argv[2]) : 51201;
  Lay(pieces);
  const double start = Now(), cpu = CpuSeconds();
  double placed = 0;
  if (way == "calls") {
    for (int i = 0; i < pieces; ++i) {
      Check(link(Final(i).c_str(), Second(i).c_str()) == 0 ? 0 : -errno, "link");
      Check(rename(Working(i).c_str(), Final(i).c_str()) == 0 ? 0 : -errno, "rename");
    }
    placed = Now();
    for (int i = 0; i < pieces; ++i) Check(unlink(Second(i).c_str()) == 0 ? 0 : -errno, "unlink");
  } else if (way == "exchange") {
    for (int i = 0; i < pieces; ++i)
      Check(
          renameat2(AT_FDCWD, Working(i).c_str(), AT_FDCWD, Final(i).c_str(), RENAME_EXCHANGE) == 0
              ? 0
              : -errno,
          "exchange");
    placed = Now();
    for (int i = 0; i < pieces; ++i) Check(unlink(Working(i).c_str()) == 0 ? 0 : -errno, "unlink");
  } else if (way == "uring") {
    io_uring ring{};
    Check(io_uring_queue_init(512, &ring, 0), "io_uring_queue_init");
    if (argc > 3 && atoi(argv[3]) > 0) {
      unsigned workers[2] = {static_cast<unsigned>(atoi(argv[3])),
                             static_cast<unsigned>(atoi(argv[3]))};
      Check(io_uring_register_iowq_max_workers(&ring, workers), "iowq_max_workers");
    }
    Batched(ring, pieces, 0);
    Batched(ring, pieces, 1);
    placed = Now();
    Batched(ring, pieces, 2);
    io_uring_queue_exit(&ring);
  } else {
    fprintf(stderr, "%s: no way %s\n", argv[0], way.c_str());
    return 2;
  }
  printf("%s: placed in %.3f s, old pieces removed in %.3f s, %.3f CPU-seconds\n", way.c_str(),
         placed - start, Now() - placed, CpuSeconds() - cpu);
  return 0;
}
