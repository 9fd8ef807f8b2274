#include "engine/sys/FileCache.h"

#include <cerrno>

#include "engine/sys/IoError.h"
#include "engine/sys/RegularFile.h"

namespace tesmarin {

std::shared_ptr<const FileCache::Open> FileCache::Get(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (const auto found = index_.find(path); found != index_.end()) {
    recent_.splice(recent_.begin(), recent_, found->second);
    return found->second->second;
  }
  // Only a regular file, and none waited on: a FIFO under a piece's name is no piece.
  RegularFile::Opened opened = RegularFile::Open(path, OpenMode::Read);
  if (!opened.fd.Valid()) throw IoError(opened.notRegular ? EINVAL : opened.err, path);
  auto file = std::make_shared<const Open>(std::move(opened.fd), path);
  recent_.emplace_front(path, file);
  index_[path] = recent_.begin();
  while (recent_.size() > capacity_) {
    index_.erase(recent_.back().first);
    recent_.pop_back();
  }
  return file;
}

}  // namespace tesmarin
