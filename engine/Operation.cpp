#include "Operation.h"

#include "FileQueries.h"
#include "Texts.h"

namespace tesmarin {

Operation::Operation(TransferState& state, Notices& notices, const CopyOptions& options,
                     const std::atomic<bool>& cancel)
    : state_(state), notices_(notices), options_(options), cancel_(cancel) {}

bool Operation::FileNotFound(const std::string& path) {
  if (FileQueries::Exists(path)) return false;
  notices_.Message(texts::kFileNotFound);
  return true;
}

}  // namespace tesmarin
