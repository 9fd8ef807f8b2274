#pragma once

#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>

#include "TestDir.h"

namespace tesmarin::testing {

// The bytes and the mode of one entry of a test folder: exactly what a check that
// "nothing changed" must compare, and what a check of a result spells out by hand.
struct FileImage {
  std::string content;
  mode_t mode = 0;
  bool operator==(const FileImage&) const = default;

  // Every entry of dir, hidden ones included (see TestDir::Snapshot).
  static std::map<std::string, FileImage> AllIn(const TestDir& dir) {
    std::map<std::string, FileImage> images;
    for (const auto& [name, entry] : dir.Snapshot()) images[name] = {entry.content, entry.mode};
    return images;
  }
};

// A failed comparison shows sizes and modes, not megabytes of bytes.
inline void PrintTo(const FileImage& f, std::ostream* os) {
  *os << f.content.size() << " bytes, mode " << std::oct << f.mode << std::dec;
}

}  // namespace tesmarin::testing
