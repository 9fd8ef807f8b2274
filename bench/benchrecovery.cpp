// tesmarin-benchrecovery: the recovery pieces' parts, each timed alone, one run per
// process so that its peak memory is its own (bench/recovery.py runs it and takes the
// medians). Prints the seconds of the timed part, and for `code` the bytes coded.
//
//   code THREADS WIDTH ROWS LOST SECONDS  the Cauchy code in memory: encode (LOST 0) or
//                                         rebuild LOST data symbols, for about SECONDS;
//                                         prints seconds and the data bytes read
//   cut SOURCE PIECE_BYTES                writes SOURCE.dp0, ... (untimed preparation)
//   encode THREADS SOURCE PIECE_BYTES N   writes SOURCE.dpr0, ... from SOURCE (none of
//                                         which may exist: the caller removes them untimed)
//   check THREADS BASE                    reads every data cell of BASE's set
//   rebuild THREADS BASE OUTPUT           check, then rebuild the lost cells into OUTPUT (a
//                                         new file) at their places; prints both times
//   join BASE OUTPUT                      BASE.dp0, BASE.dp1, ... into OUTPUT in the kernel,
//                                         then fdatasync: a join's copy, for scale
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/recovery/check/RecoveryScan.h"
#include "engine/recovery/code/CauchyCode.h"
#include "engine/recovery/write/RecoveryEncoder.h"
#include "engine/recovery/write/RecoveryRebuilder.h"
#include "engine/recovery/write/SourceReader.h"
#include "engine/sys/AlignedBuffer.h"
#include "engine/sys/PositionedIo.h"

using namespace tesmarin;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Usage() {
  std::fputs("usage: see the comment at the top of bench/benchrecovery.cpp\n", stderr);
  return 2;
}

int Code(int threads, unsigned width, unsigned rows, unsigned lost, double seconds) {
  // Cells as the encoder and the rebuilder cut them: 16 MiB of buffers shared by the
  // threads, whole pages, at most 1 MiB.
  const std::size_t perThread = (std::size_t{16} << 20) / static_cast<std::size_t>(threads);
  const std::size_t kCell =
      std::clamp<std::size_t>(perThread / (width + rows) / 4096 * 4096, 4096, std::size_t{1} << 20);
  const CauchyCode code(width, rows);
  std::vector<unsigned> lostPositions, used;
  for (unsigned a = 0; a < lost; ++a) {
    lostPositions.push_back(a);
    used.push_back(a);
  }
  std::vector<std::uint64_t> bytes(static_cast<std::size_t>(threads));
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < threads; ++w) {
    workers.emplace_back([&, w] {
      AlignedBuffer in(width * kCell), out(rows * kCell);
      std::memset(in.Data(), w + 1, in.Size());
      std::memset(out.Data(), 0, out.Size());
      std::vector<const std::byte*> sources;
      std::vector<std::byte*> outputs;
      for (unsigned t = 0; t < width; ++t) sources.push_back(in.Data() + t * kCell);
      for (unsigned r = 0; r < (lost == 0 ? rows : lost); ++r)
        outputs.push_back(out.Data() + r * kCell);
      const auto decoder =
          lost == 0 ? std::optional<CauchyCode::Decoder>() : code.DecoderFor(lostPositions, used);
      while (Since(start) < seconds) {
        for (int i = 0; i < 16; ++i) {
          if (decoder) {
            decoder->Decode(kCell, sources, outputs);
          } else {
            code.Encode(kCell, sources, outputs);
          }
          bytes[static_cast<std::size_t>(w)] += width * kCell;  // the data read
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  std::uint64_t total = 0;
  for (auto b : bytes) total += b;
  std::printf("%.6f %llu\n", Since(start), static_cast<unsigned long long>(total));
  return 0;
}

int Cut(const std::string& source, std::uint64_t piece) {
  const int in = ::open(source.c_str(), O_RDONLY);
  struct stat st {};
  ::fstat(in, &st);
  const auto length = static_cast<std::uint64_t>(st.st_size);
  for (std::uint64_t k = 0; k <= length / piece; ++k) {
    const std::string name = source + ".dp" + std::to_string(k);
    const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    off_t at = static_cast<off_t>(k * piece);
    std::uint64_t left = std::min(piece, length - k * piece);
    while (left > 0) {
      const ssize_t n = ::copy_file_range(in, &at, out, nullptr, left, 0);
      if (n <= 0) return 1;
      left -= static_cast<std::uint64_t>(n);
    }
    ::close(out);
  }
  ::close(in);
  return 0;
}

class Files : public RecoveryOutput {
 public:
  explicit Files(const PieceSet& set) : set_(set) {}
  FileSlot& Create(std::int64_t file) override {
    std::lock_guard lock(mutex_);
    auto& slot = slots_[file];
    slot = std::make_unique<FileSlot>();
    slot->Bind(set_.RecoveryName(file));
    slot->Create();
    return *slot;
  }
  void Finished(std::int64_t file) override {
    std::lock_guard lock(mutex_);
    slots_.at(file)->Close();
  }

 private:
  PieceSet set_;
  std::mutex mutex_;
  std::map<std::int64_t, std::unique_ptr<FileSlot>> slots_;
};

int Encode(int threads, const std::string& source, std::uint64_t piece, unsigned rows) {
  const int fd = ::open(source.c_str(), O_RDONLY);
  struct stat st {};
  ::fstat(fd, &st);
  RecoveryHeader description;
  description.name = source.substr(source.rfind('/') + 1);
  description.setId = RecoveryEncoder::NewSetId();
  description.parameters = RecoveryLayout::Plan(static_cast<std::uint64_t>(st.st_size), piece, rows,
                                                description.Length())
                               .Params();
  SourceReader reader(fd, source, piece);
  Files files{PieceSet(source)};
  const auto start = Clock::now();
  RecoveryEncoder encoder(description, {threads});
  encoder.Run(reader, files);
  std::printf("%.6f\n", Since(start));
  ::close(fd);
  return 0;
}

int Join(const std::string& base, const std::string& output) {
  const auto start = Clock::now();
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) return 1;
  for (std::int64_t k = 0;; ++k) {
    const int in = ::open((base + ".dp" + std::to_string(k)).c_str(), O_RDONLY);
    if (in < 0) break;
    for (;;) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n < 0) return 1;
      if (n == 0) break;
    }
    ::close(in);
  }
  ::fdatasync(out);
  ::close(out);
  std::printf("%.6f\n", Since(start));
  return 0;
}

int Check(int threads, const std::string& base, const std::string& output) {
  const auto start = Clock::now();
  const auto scan = RecoveryScan::Find(PieceSet(base));
  if (!scan || !scan->Described()) return 1;
  RecoveryScan::Options options;
  options.threads = threads;
  const DamageMap damage = scan->Check(options);
  const double checked = Since(start);
  if (output.empty()) {
    std::printf("%.6f\n", checked);
    return 0;
  }
  if (!damage.Assess().rebuildable) return 1;
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) return 1;
  struct Sink : RebuildSink {
    int out;
    std::uint64_t piece;
    std::string path;
    void Rebuilt(std::int64_t k, std::uint64_t offset, std::span<const std::byte> bytes) override {
      PositionedIo::WriteAll(out, static_cast<std::uint64_t>(k) * piece + offset, bytes, path);
    }
  } sink;
  sink.out = out;
  sink.piece = scan->Layout().Params().pieceLength;
  sink.path = output;
  const auto rebuilt = Clock::now();
  RecoveryRebuilder(*scan, damage, {threads}).Run(sink);
  std::printf("%.6f %.6f\n", checked, Since(rebuilt));
  ::close(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return Usage();
  try {
    if (a[0] == "code" && a.size() == 6)
      return Code(std::atoi(a[1].c_str()), std::stoul(a[2]), std::stoul(a[3]), std::stoul(a[4]),
                  std::stod(a[5]));
    if (a[0] == "cut" && a.size() == 3) return Cut(a[1], std::stoull(a[2]));
    if (a[0] == "encode" && a.size() == 5)
      return Encode(std::atoi(a[1].c_str()), a[2], std::stoull(a[3]), std::stoul(a[4]));
    if (a[0] == "check" && a.size() == 3) return Check(std::atoi(a[1].c_str()), a[2], "");
    if (a[0] == "rebuild" && a.size() == 4) return Check(std::atoi(a[1].c_str()), a[2], a[3]);
    if (a[0] == "join" && a.size() == 3) return Join(a[1], a[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return Usage();
}
