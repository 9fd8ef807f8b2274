/*
 * Finishes an exception's bare message for display in the error box.
 */
#include "EngineError.h"

namespace tesmarin {

std::string EngineError::BoxText() const {
  std::string text = what();
  // Without the unsigned cast, UTF-8 bytes could compare as negative and get no dot.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > 0x2E) text += '.';
  return text;
}

}  // namespace tesmarin
