/*
 * Tells by a folder's filesystem type whether its files need filling first, and fills a file with
 * zeros in one forward pass of block-sized writes.
 */
#include "engine/sys/OrderedWrites.h"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/FileSizeLimit.h"
#include "engine/sys/PositionedIo.h"

namespace tesmarin {

bool OrderedWrites::NeededIn(const std::string& folder) {
  return FileSizeLimit::FatType(FileSizeLimit::FuseTypeOf(folder));
}

void OrderedWrites::Fill(int fd, std::uint64_t length, const std::string& path,
                         std::stop_token stop) {
  constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
  const std::vector<std::byte> zeros(static_cast<std::size_t>(std::min(length, kBlock)));
  for (std::uint64_t at = 0; at < length; at += kBlock) {
    OperationCancelled::ThrowIfRequested(stop);
    // The last write is cut to what remains: 2.5 MiB goes out as 1, 1 and 0.5 MiB, and length 0
    // writes nothing.
    const auto size = static_cast<std::size_t>(std::min(kBlock, length - at));
    PositionedIo::WriteAll(fd, at, std::span(zeros).first(size), path);
  }
}

}  // namespace tesmarin
