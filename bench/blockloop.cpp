// tesmarin-blockloop: a split or join through the read/write path only, with the block
// size given in bytes. With 512 it is the old block loop, the baseline the kernel copy
// path is measured against; with larger blocks it shows which block size the fallback
// path should use.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "CopyOptions.h"
#include "Engine.h"
#include "EngineError.h"
#include "QuietNotices.h"
#include "Texts.h"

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
  QuietNotices notices;
  tesmarin::Engine engine(notices, options);
  try {
    if (op == "split")
      engine.Split(argv[3], argv[4]);
    else
      engine.Join(argv[3], argv[4]);
  } catch (const tesmarin::EngineError& e) {
    std::fprintf(stderr, "%s\n", e.BoxText().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const std::string& last = notices.LastMessage();
  if (last == tesmarin::texts::kSplitDone || last == tesmarin::texts::kJoinDone) return 0;
  std::fprintf(stderr, "%s\n", last.c_str());
  return 1;
}
