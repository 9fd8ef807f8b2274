#pragma once

#include <cstdint>
#include <string>

namespace tesmarin {

// What the user asked a split to do.
struct SplitRequest {
  std::string source;
  // The piece length in kilobytes, as typed.
  std::string sizeText;
  // The folder the pieces go to; empty: beside the source.
  std::string folder = {};
};

}  // namespace tesmarin
