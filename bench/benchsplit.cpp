// tesmarin-benchsplit: a split through the engine with the number of pieces copied side
// by side fixed, instead of chosen from the device. Timing it with 1, 2 and 4 workers on
// a folder shows whether that folder's device gains from parallel copies or loses to the
// seeks they cause. FOLDER: where the pieces go (default beside FILE); RECOVERY: how many
// recovery pieces' worth of loss the set survives (default none).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "QuietNotices.h"
#include "engine/api/CopyOptions.h"
#include "engine/api/Engine.h"
#include "engine/operations/RunPolicy.h"

namespace {

constexpr char kUsageText[] =
    "usage: tesmarin-benchsplit WORKERS FILE SIZE_KB [FOLDER [RECOVERY]]\n"
    "       tesmarin-benchsplit --picks FOLDER   (how many workers a split there gets)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--picks") {
    const auto policy = tesmarin::RunPolicy::For(tesmarin::CopyOptions{}, std::string(argv[2]));
    std::printf("%d\n", policy.Copiers(std::numeric_limits<std::uint64_t>::max(), argv[2]));
    return 0;
  }
  if (argc < 4 || argc > 6) {
    std::fputs(kUsageText, stderr);
    return 2;
  }
  char* end = nullptr;
  const long workers = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || workers < 1 || workers > 64) {
    std::fputs(kUsageText, stderr);
    return 2;
  }

  tesmarin::CopyOptions options;
  options.threads = static_cast<int>(workers);
  QuietNotices notices;
  const tesmarin::RunContext context{notices, {}, options};
  tesmarin::SplitRequest request{argv[2], argv[3]};
  if (argc > 4) request.folder = argv[4];
  if (argc > 5) request.recovery = std::atoi(argv[5]);
  const tesmarin::Outcome outcome = tesmarin::Engine::Split(request, context);
  if (outcome.kind == tesmarin::Outcome::Kind::Done) return 0;
  std::fprintf(stderr, "%s\n",
               outcome.kind == tesmarin::Outcome::Kind::Failed ? outcome.errorText.c_str()
                                                               : notices.LastMessage().c_str());
  return 1;
}
