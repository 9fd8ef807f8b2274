/*
 * Passes single names to the PieceSet, and sorts the entries of the set's folder into data pieces
 * and recovery files.
 */
#include "engine/recovery/RecoveryNames.h"

#include "engine/api/PathRules.h"
#include "engine/sys/FileQueries.h"

namespace tesmarin {

std::string RecoveryNames::NameOf(std::int64_t file) const {
  return set_.RecoveryName(file);
}

std::optional<std::int64_t> RecoveryNames::NumberOf(std::string_view fileName) const {
  return set_.RecoveryNumberOf(fileName);
}

void RecoveryNames::ForEachPresent(const std::function<void(std::int64_t)>& piece,
                                   const std::function<void(std::int64_t)>& recovery) const {
  FileQueries::ForEachEntry(PathRules::FolderOrDot(set_.Folder()), [&](const std::string& name) {
    // Tried as a data piece first, so one entry never reaches both callbacks; a name that is
    // neither is passed over.
    if (const auto k = set_.NumberOf(name)) {
      piece(*k);
    } else if (const auto q = NumberOf(name)) {
      recovery(*q);
    }
  });
}

}  // namespace tesmarin
