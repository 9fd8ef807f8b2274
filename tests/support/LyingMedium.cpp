/*
 * Starts a daemon that serves a misbehaving view through FUSE, and offers either that view itself
 * as the medium or, for FakeCapacity, an ext4 file system on the view's disk file. The constructor
 * stacks the layers one by one (folder, FUSE mount, loop device, ext4 mount) and records each in a
 * member of its own. The destructor takes them down in reverse, whichever of them came to be.
 */
#include "LyingMedium.h"

#include "ShellCommand.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tesmarin::testing {

bool LyingMedium::Shell(const std::string& command) {
  return ShellCommand::Quietly(command, why_);
}

LyingMedium::LyingMedium(Kind kind, std::uint64_t number) {
  const std::string daemon = TESMARIN_LYINGDISK_PATH;
  if (daemon.empty() || ::access(daemon.c_str(), X_OK) != 0) {
    why_ = "tesmarin-lyingdisk was not built (FUSE's headers: Debian's libfuse-dev)";
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_ = "no usable /dev/fuse";
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tesmarin-lying-XXXXXX";
  // mkdtemp replaces the X's inside the string itself, so pattern then holds the real folder name.
  if (!::mkdtemp(pattern.data())) {
    why_ = "cannot make a folder for the medium";
    return;
  }
  folder_ = pattern;
  fuseMount_ = folder_ + "/fuse";
  ::mkdir(fuseMount_.c_str(), 0755);
  if (kind != Kind::FakeCapacity) {
    const std::string backing = folder_ + "/backing";
    ::mkdir(backing.c_str(), 0755);
    // FlakyReads with number 5 passes "flip 5" to the daemon; WrappingCapacity passes "wrap" and
    // its real bytes.
    const std::string how = kind == Kind::FlakyReads ? "flip" : "wrap";
    if (!Shell(daemon + " " + backing + " " + fuseMount_ + " " + how + " " +
               std::to_string(number)))
      return;
    fuseMounted_ = true;
    mountPoint_ = fuseMount_;
    mounted_ = true;
    return;
  }
  // Checked only here because the kinds above have already returned and need neither a loop device
  // nor ext4.
  for (const char* tool : {"losetup", "mkfs.ext4", "fusermount"})
    if (!ShellCommand::Found(tool)) {
      why_ = std::string(tool) + " is not installed";
      return;
    }
  const std::string real = folder_ + "/real";
  // The backing file gets the real size while the daemon is told the claimed one: with number
  // 8000000, the last 56000000 of the 64000000 claimed bytes have nothing behind them.
  if (!Shell("truncate -s " + std::to_string(number) + " " + real) ||
      !Shell(daemon + " --image " + real + " " + std::to_string(kClaimed) + " " + fuseMount_ +
             " zeros"))
    return;
  // Set before the loop device and ext4 are tried, so that a failure there still gets the view
  // unmounted.
  fuseMounted_ = true;
  loop_ = ShellCommand::FirstLine("losetup -f --show " + fuseMount_ + "/disk 2>/dev/null");
  if (loop_.empty()) {
    why_ = "no free loop device";
    return;
  }
  // The files live on a second mount, beside the FUSE one. The claimed size makes 15625 blocks of
  // 4096 bytes, below the 32768 that one ext4 block group covers at that block size.
  mountPoint_ = folder_ + "/medium";
  ::mkdir(mountPoint_.c_str(), 0755);
  // Its metadata in the first blocks, which the device really holds, and one block group
  // (blocks of 4 KiB): files take the blocks after it in the order they are written.
  if (!Shell("mkfs.ext4 -q -b 4096 -N 128 -O ^has_journal,^resize_inode -E nodiscard " + loop_) ||
      !Shell("mount -t ext4 " + loop_ + " " + mountPoint_))
    return;
  mounted_ = true;
}

LyingMedium::~LyingMedium() {
  // An empty loop_ means that mountPoint_ is the FUSE view itself, which fusermount takes down
  // further on.
  if (mounted_ && !loop_.empty()) {
    if (std::system(("umount " + mountPoint_ + " >/dev/null 2>&1").c_str()) != 0)
      std::system(("umount -l " + mountPoint_ + " >/dev/null 2>&1").c_str());
  }
  // The loop device keeps the view's disk file open, so it is detached before the view is
  // unmounted.
  if (!loop_.empty()) std::system(("losetup -d " + loop_ + " >/dev/null 2>&1").c_str());
  if (fuseMounted_ &&
      std::system(("fusermount -u " + fuseMount_ + " >/dev/null 2>&1").c_str()) != 0)
    std::system(("fusermount -u -z " + fuseMount_ + " >/dev/null 2>&1").c_str());
  if (!folder_.empty()) {
    // With an error code, remove_all reports a file system error there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

}  // namespace tesmarin::testing
