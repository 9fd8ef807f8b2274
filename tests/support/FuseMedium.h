#pragma once

#include <string>

namespace tesmarin::testing {

// A small medium of a kind this kernel may have no driver for, made as an image in a
// folder of its own and mounted through FUSE for the life of the object, the way users
// meet such media: exFAT (case-insensitive, no hard links), FAT32 (no size, no modes, no
// file of 4 GiB) and an ISO image (nothing can be created). The mount goes when the object
// does, also when the test that made it failed. Where /dev/fuse or a tool is missing,
// Mounted() is false and Why() says which, for the test to skip.
class FuseMedium {
 public:
  enum class Kind { ExFat, Fat32, Iso };

  // isoContent: for an ISO, the folder whose files the image holds.
  explicit FuseMedium(Kind kind, const std::string& isoContent = "");
  ~FuseMedium();
  FuseMedium(const FuseMedium&) = delete;
  FuseMedium& operator=(const FuseMedium&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  // Where the medium is mounted.
  const std::string& Path() const { return mountPoint_; }
  // Path() + "/" + name
  std::string operator/(const std::string& name) const { return mountPoint_ + "/" + name; }

 private:
  // Runs command through the shell, its output discarded; false, with why_ set, on failure.
  bool Shell(const std::string& command);

  std::string folder_;  // the image and the mount point
  std::string mountPoint_;
  std::string loop_;  // the loop device exFAT's block mount needs, if any
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tesmarin::testing
