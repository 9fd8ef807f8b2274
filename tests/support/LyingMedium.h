#pragma once

#include <cstdint>
#include <string>

namespace tesmarin::testing {

// A medium whose bytes do not all read back as written, mounted for the life of the
// object through tesmarin-lyingdisk (FUSE):
//  - FakeCapacity: a stick that claims more than it holds. Its device claims 64 MB and
//    holds realBytes; past those, writes are dropped and reads give zeros. It carries ext4
//    (no journal: a stick's file system keeps none either), through a loop device, so the
//    kernel's driver keeps what a run wrote in the page cache, as on a real stick, until
//    the pages are dropped.
//  - WrappingCapacity: the same at the level of files: past realBytes written to the
//    medium, a block reads as the one realBytes before it on the device.
//  - FlakyReads: every block reads back as written, but every n-th block read has a byte
//    changed (a failing medium).
// Where the tools, /dev/fuse or a loop device are missing, Mounted() is false and Why()
// says why, for the test to skip.
class LyingMedium {
 public:
  enum class Kind { FakeCapacity, WrappingCapacity, FlakyReads };

  // number: the real bytes, or n for FlakyReads.
  LyingMedium(Kind kind, std::uint64_t number);
  ~LyingMedium();
  LyingMedium(const LyingMedium&) = delete;
  LyingMedium& operator=(const LyingMedium&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return mountPoint_; }
  std::string operator/(const std::string& name) const { return mountPoint_ + "/" + name; }

  // The claimed size of a FakeCapacity medium's device.
  static constexpr std::uint64_t kClaimed = 64'000'000;

 private:
  bool Shell(const std::string& command);

  std::string folder_;
  std::string fuseMount_;   // where the FUSE view is mounted
  std::string mountPoint_;  // where the medium's files are
  std::string loop_;
  bool fuseMounted_ = false;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tesmarin::testing
