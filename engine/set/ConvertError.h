#pragma once

#include <string>

#include "engine/sys/EngineError.h"

namespace tesmarin {

// The size text is no valid 32-bit integer.
class ConvertError : public EngineError {
 public:
  explicit ConvertError(const std::string& text)
      : EngineError("'" + text + "' is not a valid integer value") {}
};

}  // namespace tesmarin
