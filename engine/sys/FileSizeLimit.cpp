#include "engine/sys/FileSizeLimit.h"

#include <sstream>

#include "engine/sys/FileQueries.h"

namespace tesmarin {

// FUSE names the filesystem behind it only in the mount table: "fuse.fusefat",
// "fuseblk" with a fat source type, and so on. exFAT keeps large files and is left out.
bool FileSizeLimit::FatType(const std::string& type) {
  return type.find("fat") != std::string::npos && type.find("exfat") == std::string::npos;
}

std::string FileSizeLimit::FuseType(const std::string& mountinfo, unsigned major, unsigned minor) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  std::istringstream lines(mountinfo);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id, parent, dev;
    fields >> id >> parent >> dev;
    if (dev != device) continue;
    // The optional fields end with "-"; the filesystem type follows.
    for (std::string field; fields >> field;)
      if (field == "-") {
        std::string type;
        fields >> type;
        return type;
      }
  }
  return {};
}

std::string FileSizeLimit::FuseTypeOf(const std::string& folder) {
  const auto facts = FileQueries::Folder(folder);
  return facts ? facts->fuseType : std::string();
}

std::optional<std::uint64_t> FileSizeLimit::Of(const std::string& folder) {
  const auto facts = FileQueries::Folder(folder);
  if (!facts) return std::nullopt;
  if (facts->fileSystem == FolderFacts::FileSystem::Fat) return kFat;
  if (facts->fileSystem == FolderFacts::FileSystem::Fuse && FatType(facts->fuseType)) return kFat;
  return std::nullopt;
}

}  // namespace tesmarin
