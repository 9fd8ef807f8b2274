#pragma once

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
  // other non-regular files map to a marker. Compare two snapshots to prove that nothing
  // changed.
  struct Entry {
    std::string content;
    mode_t mode = 0;
    bool operator==(const Entry&) const = default;
  };
  std::map<std::string, Entry> Snapshot() const;

  static std::string Read(const std::string& path);
  static std::uint64_t SizeOf(const std::string& path);

 private:
  std::string path_;
};

}  // namespace tesmarin::testing
