#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/sys/UniqueFd.h"

namespace tesmarin {

// Files opened for reading by name and kept open for the next read, at most `capacity` at
// a time (the least recently used one closes first), so that reading cells of hundreds of
// pieces in turn costs one open per file, not one per cell, and no run comes near the
// descriptor limit. Shared by threads; a file in use stays open until its last user lets
// go of it, even when the cache has dropped it.
class FileCache {
 public:
  // One open file; closes it (ignoring a failure: it was only read) when it goes.
  class Open {
   public:
    Open(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    int Fd() const { return fd_.Get(); }
    const std::string& Path() const { return path_; }

   private:
    UniqueFd fd_;
    std::string path_;
  };

  explicit FileCache(std::size_t capacity) : capacity_(capacity) {}

  // The file at path, open for reading; throws IoError when it cannot be opened.
  [[nodiscard]] std::shared_ptr<const Open> Get(const std::string& path);

 private:
  using Entry = std::pair<std::string, std::shared_ptr<const Open>>;
  std::size_t capacity_;
  std::mutex mutex_;
  std::list<Entry> recent_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace tesmarin
