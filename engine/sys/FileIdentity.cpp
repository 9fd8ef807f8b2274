/*
 * Reduces a file's facts to a small record and compares later facts with it; the answer of
 * KeepsInodes for the folder is what Matches takes as inodesKept.
 */
#include "engine/sys/FileIdentity.h"

#include "engine/sys/FileQueries.h"

namespace tesmarin {

FileIdentity FileIdentity::Of(const FileFacts& facts) {
  return {facts.size, facts.modified.seconds, std::int64_t{facts.modified.nanoseconds},
          facts.id.number};
}

bool FileIdentity::Matches(const FileFacts& facts, bool inodesKept) const {
  const FileIdentity found = Of(facts);
  return found.size == size && found.seconds == seconds && found.nanoseconds == nanoseconds &&
         (!inodesKept || found.inode == inode);
}

bool FileIdentity::KeepsInodes(const std::string& folder) {
  const auto facts = FileQueries::Folder(folder);
  // A folder that cannot be looked at also answers false, leaving length and time to decide.
  return facts && facts->fileSystem == FolderFacts::FileSystem::Other;
}

}  // namespace tesmarin
