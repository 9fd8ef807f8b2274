#include "Engine.h"

#include "JoinOperation.h"
#include "SplitOperation.h"

namespace tesmarin {

Engine::Engine(Notices& notices, CopyOptions options) : notices_(notices), options_(options) {}

void Engine::Split(const std::string& source, const std::string& sizeText) {
  cancel_.store(false, std::memory_order_relaxed);
  // The inputs are read once, here: the operation works on its own copies.
  SplitOperation(state_, notices_, options_, cancel_)
      .Run(std::string(source), std::string(sizeText));
}

void Engine::Join(const std::string& piece, const std::string& output) {
  cancel_.store(false, std::memory_order_relaxed);
  JoinOperation(state_, notices_, options_, cancel_).Run(std::string(piece), std::string(output));
}

}  // namespace tesmarin
