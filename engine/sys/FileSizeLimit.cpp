#include "engine/sys/FileSizeLimit.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "engine/api/PathRules.h"

namespace tesmarin {

namespace {

constexpr long kMsdosMagic = 0x4d44;     // vfat and msdos
constexpr long kFuseMagic = 0x65735546;  // any FUSE filesystem

}  // namespace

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
  const std::string at = PathRules::FolderOrDot(folder);
  struct statfs fs {};
  if (::statfs(at.c_str(), &fs) != 0 || fs.f_type != kFuseMagic) return {};
  struct stat st {};
  if (::stat(at.c_str(), &st) != 0) return {};
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream table;
  table << in.rdbuf();
  return FuseType(table.str(), ::major(st.st_dev), ::minor(st.st_dev));
}

std::optional<std::uint64_t> FileSizeLimit::Of(const std::string& folder) {
  const std::string at = PathRules::FolderOrDot(folder);
  struct statfs fs {};
  if (::statfs(at.c_str(), &fs) != 0) return std::nullopt;
  if (fs.f_type == kMsdosMagic) return kFat;
  if (fs.f_type != kFuseMagic) return std::nullopt;
  if (FatType(FuseTypeOf(folder))) return kFat;
  return std::nullopt;
}

}  // namespace tesmarin
