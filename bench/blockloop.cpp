// tesmarin-blockloop: a split or join through the read/write path only, with the block
// size given in bytes. With 512 it is the old block loop, the baseline the kernel copy
// path is measured against; with larger blocks it shows which block size the fallback
// path should use.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CopyOptions.h"
#include "Engine.h"
#include "QuietNotices.h"

namespace {

constexpr char kUsageText[] =
    "usage: tesmarin-blockloop BLOCK_BYTES split FILE SIZE_KB\n"
    "       tesmarin-blockloop BLOCK_BYTES join PIECE OUTPUT\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs(kUsageText, stderr);
    return 2;
  }
  char* end = nullptr;
  const unsigned long long block = std::strtoull(argv[1], &end, 10);
  const std::string op = argv[2];
  if (*end != '\0' || block == 0 || (op != "split" && op != "join")) {
    std::fputs(kUsageText, stderr);
    return 2;
  }

  tesmarin::CopyOptions options;
  options.path = tesmarin::CopyOptions::Path::ReadWrite;
  options.blockSize = static_cast<std::size_t>(block);
  options.workers = 1;
  QuietNotices notices;
  const tesmarin::RunContext context{notices, {}, options};
  const tesmarin::Outcome outcome = op == "split"
                                        ? tesmarin::Engine::Split({argv[3], argv[4]}, context)
                                        : tesmarin::Engine::Join({argv[3], argv[4]}, context);
  if (outcome.kind == tesmarin::Outcome::Kind::Done) return 0;
  std::fprintf(stderr, "%s\n",
               outcome.kind == tesmarin::Outcome::Kind::Failed ? outcome.errorText.c_str()
                                                               : notices.LastMessage().c_str());
  return 1;
}
