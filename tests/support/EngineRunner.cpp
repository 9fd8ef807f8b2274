/*
 * Runs each engine operation through Track, which hands the engine a context built from the
 * notices recorder, a stop token and the options, and counts the process's open descriptors on
 * both sides of the call. AllClosed compares the two counts afterwards. The stop source and the
 * counts are shared by all runs, so runs must not overlap.
 */
#include "EngineRunner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace tesmarin::testing {

template <typename Run>
Outcome EngineRunner::Track(Run run) {
  descriptorsBefore_ = OpenDescriptors();
  const Outcome outcome = run(RunContext{notices, stop_.get_token(), options});
  descriptorsAfter_ = OpenDescriptors();
  // A stop request cannot be withdrawn, so a fresh source replaces the used one. Doing it after
  // the run lets a request made beforehand reach that run.
  stop_ = std::stop_source();  // the next run starts uncancelled
  return outcome;
}

Outcome EngineRunner::Split(const std::string& source, const std::string& sizeText,
                            const std::string& folder, bool checksum) {
  return Track([&](const RunContext& c) {
    return Engine::Split({source, sizeText, folder, checksum}, c);
  });
}

Outcome EngineRunner::Split(const SplitRequest& request) {
  return Track([&](const RunContext& c) { return Engine::Split(request, c); });
}

Outcome EngineRunner::Repair(const std::string& piece) {
  return Track([&](const RunContext& c) { return Engine::Repair({piece}, c); });
}

Outcome EngineRunner::Join(const std::string& piece, const std::string& output) {
  return Track([&](const RunContext& c) { return Engine::Join({piece, output}, c); });
}

Outcome EngineRunner::Join(const JoinRequest& request) {
  return Track([&](const RunContext& c) { return Engine::Join(request, c); });
}

Outcome EngineRunner::Verify(const std::string& piece) {
  // The callback appends while the engine works, so the list is emptied first to hold this check's
  // pieces alone.
  verified.clear();
  return Track([&](const RunContext& c) {
    return Engine::Verify({piece, [this](const VerifyRequest::Piece& p) { verified.push_back(p); }},
                          c);
  });
}

Outcome EngineRunner::VerifyFromMedium(const std::string& piece) {
  verified.clear();
  return Track([&](const RunContext& c) {
    VerifyRequest request{piece, [this](const VerifyRequest::Piece& p) { verified.push_back(p); }};
    request.fromMedium = true;
    return Engine::Verify(request, c);
  });
}

bool EngineRunner::AllClosed() const {
  return descriptorsAfter_ == descriptorsBefore_;
}

int EngineRunner::OpenDescriptors() {
  int count = 0;
#ifdef _WIN32
  // Every descriptor the engine opens holds a handle of the process.
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) count = static_cast<int>(handles);
#else
  // The entries "." and ".." and the descriptor opendir itself holds are counted too: with 0, 1
  // and 2 open the answer is 6. The surplus is the same before and after a run, so it cancels out
  // in AllClosed.
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
#endif
  return count;
}

}  // namespace tesmarin::testing
