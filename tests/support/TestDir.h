#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace tesmarin::testing {

// A fresh directory for one test, removed with everything in it afterwards.
class TestDir {
 public:
  TestDir();
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& Path() const { return path_; }
  // path_ + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file of `size` bytes whose content depends on the offset and on seed, so
  // a misplaced or missing block shows.
  std::string MakeFile(const std::string& name, std::uint64_t size, unsigned seed = 1) const;
  std::string WriteText(const std::string& name, const std::string& content) const;

  // Every entry of the directory with its content (hidden ones included); folders and
  // other non-regular files map to a marker, and files too big to read in a test by their
  // length and modification time. Compare two snapshots to prove that nothing changed.
  struct Entry {
    std::string content;
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const Entry&) const = default;
  };
  std::map<std::string, Entry> Snapshot() const { return SnapshotOf(path_); }
  // The same for any folder.
  static std::map<std::string, Entry> SnapshotOf(const std::string& folder);

  static std::string Read(const std::string& path);
  // Whether two files hold the same bytes; on a difference, says where, without dumping
  // the contents.
  static ::testing::AssertionResult SameBytes(const std::string& a, const std::string& b);
  static ::testing::AssertionResult HoldsBytes(const std::string& path, const std::string& bytes);
  static std::uint64_t SizeOf(const std::string& path);

 private:
  std::string path_;
};

}  // namespace tesmarin::testing
