// libFuzzer entry for one of DiskChecks' readers, chosen when it is built: every input is
// checked as that file (TESMARIN_FUZZ_CHECK: Recovery, ChecksumList or Journal).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DiskChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The folders the inputs are laid in, away from the corpus.
  if (const char* folder = std::getenv("TESMARIN_FUZZ_FOLDER"))
    tesmarin::DiskChecks::UseFolder(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string problem = tesmarin::DiskChecks::TESMARIN_FUZZ_CHECK(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "property broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
