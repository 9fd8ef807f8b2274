/*
 * Makes a file system image in a temporary folder, mounts it with command-line tools and undoes it
 * all on destruction. The constructor stops at the first step that fails, with the reason in why_
 * and mounted_ still false. By then folder_ and loop_ may already be set, and the destructor goes
 * by them to clean up a half-built medium as well.
 */
#include "FuseMedium.h"

#include "ShellCommand.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace tesmarin::testing {

namespace {

struct Tools {
  const char* make;   // what makes the image
  const char* mount;  // what mounts it through FUSE
};

Tools ToolsOf(FuseMedium::Kind kind) {
  switch (kind) {
    case FuseMedium::Kind::ExFat:
      return {"mkfs.exfat", "mount.exfat-fuse"};
    case FuseMedium::Kind::Fat32:
      return {"mkfs.vfat", "fusefat"};
    case FuseMedium::Kind::Iso:
      // Iso leaves the switch for the return below, which gives the function a result on every
      // path.
      break;
  }
  return {"genisoimage", "fuseiso"};
}

}  // namespace

bool FuseMedium::Shell(const std::string& command) {
  return ShellCommand::Quietly(command, why_);
}

FuseMedium::FuseMedium(Kind kind, const std::string& isoContent) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_ = "no usable /dev/fuse";
    return;
  }
  const Tools tools = ToolsOf(kind);
  // fusermount is used by the destructor alone, but it is looked for now, before anything is
  // mounted that it would have to unmount.
  for (const std::string tool : {tools.make, tools.mount, "fusermount"})
    if (!ShellCommand::Found(tool)) {
      why_ = tool + " is not installed";
      return;
    }
  if (kind == Kind::ExFat && !ShellCommand::Found("losetup")) {
    why_ = "losetup is not installed";
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tesmarin-medium-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer that ends
  // in a null.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    why_ = "cannot make a folder for the image";
    return;
  }
  folder_ = buf.data();
  mountPoint_ = folder_ + "/mnt";
  ::mkdir(mountPoint_.c_str(), 0755);
  const std::string image = folder_ + "/image";
  // Small images: made and mounted in well under a second each.
  switch (kind) {
    case Kind::ExFat:
      // truncate sets the length without writing data, so the image takes disk space only as
      // blocks are filled.
      if (!Shell("truncate -s 16M " + image) || !Shell("mkfs.exfat " + image)) return;
      // exFAT through FUSE mounts a block device only.
      loop_ = ShellCommand::FirstLine("losetup -f --show " + image + " 2>/dev/null");
      if (loop_.empty()) {
        why_ = "no free loop device";
        return;
      }
      if (!Shell("mount.exfat-fuse " + loop_ + " " + mountPoint_)) return;
      break;
    case Kind::Fat32:
      // -F 32 fixes the FAT type, which mkfs.vfat would otherwise pick by the size of the image.
      if (!Shell("truncate -s 40M " + image) || !Shell("mkfs.vfat -F 32 " + image) ||
          !Shell("fusefat -o rw+ " + image + " " + mountPoint_))
        return;
      break;
    case Kind::Iso:
      // -R adds Rock Ridge records, which keep long names and modes that plain ISO 9660 cannot
      // hold.
      if (!Shell("genisoimage -quiet -R -o " + image + " " + isoContent) ||
          !Shell("fuseiso " + image + " " + mountPoint_))
        return;
      break;
  }
  mounted_ = true;
}

FuseMedium::~FuseMedium() {
  // The order matters: the mount goes first, then the loop device under it, then the folder with
  // the image. When the mount is busy, -z detaches it at once and lets the rest finish later.
  if (mounted_ && std::system(("fusermount -u " + mountPoint_ + " >/dev/null 2>&1").c_str()) != 0)
    std::system(("fusermount -u -z " + mountPoint_ + " >/dev/null 2>&1").c_str());
  if (!loop_.empty()) std::system(("losetup -d " + loop_ + " >/dev/null 2>&1").c_str());
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

}  // namespace tesmarin::testing
