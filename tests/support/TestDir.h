#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "FolderSnapshot.h"

namespace tesmarin::testing {

// A fresh directory for one test, removed with everything in it afterwards.
class TestDir {
 public:
  TestDir();
  // Under another folder than TMPDIR (or /tmp), such as a memory filesystem for a test of
  // a hundred thousand files, whose making and removal would cost most of its time on disk.
  explicit TestDir(const std::string& under);
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& Path() const { return path_; }
  // path_ + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file of `size` bytes whose content depends on the offset and on seed, so
  // a misplaced or missing block shows.
  std::string MakeFile(const std::string& name, std::uint64_t size, unsigned seed = 1) const;
  // The pieces that a split of a source of size bytes (the bytes MakeFile writes with seed)
  // at pieceLength leaves: source.dp0, source.dp1, ..., the last one shorter, and empty
  // when size is a multiple of pieceLength. The source itself is not written. Answers its
  // bytes.
  std::string LaySet(const std::string& source, std::uint64_t size, std::uint64_t pieceLength,
                     unsigned seed = 1) const;
  // The same in any folder.
  static std::string LaySetIn(const std::string& folder, const std::string& source,
                              std::uint64_t size, std::uint64_t pieceLength, unsigned seed = 1);
  std::string WriteText(const std::string& name, const std::string& content) const;

  // Every entry of the directory (FolderSnapshot).
  using Entry = FolderSnapshot::Entry;
  FolderSnapshot::Entries Snapshot() const { return FolderSnapshot::Of(path_); }

  static std::string Read(const std::string& path);
  // Whether two files hold the same bytes; on a difference, says where, without dumping
  // the contents.
  static ::testing::AssertionResult SameBytes(const std::string& a, const std::string& b);
  static ::testing::AssertionResult HoldsBytes(const std::string& path, const std::string& bytes);
  static std::uint64_t SizeOf(const std::string& path);
  // Changes one byte of a file in place, its length kept: damage only a check of the
  // bytes can find.
  static void FlipByte(const std::string& path, long at);

 private:
  std::string path_;
};

}  // namespace tesmarin::testing
