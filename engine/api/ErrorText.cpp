/*
 * Turns an exception or an errno into the sentence the error box shows, with both ways ending in
 * WithPeriod, so the closing stop is decided in one place.
 */
#include "engine/api/ErrorText.h"

#include <new>

#include "engine/sys/IoError.h"

namespace tesmarin {

std::string ErrorText::WithPeriod(std::string message) {
  // The program's own sentences end in a full-width stop already.
  if (message.ends_with("！") || message.ends_with("。")) return message;
  // Without the cast, a UTF-8 byte would compare as negative where char is signed.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > 0x2E) message += '.';
  return message;
}

std::string ErrorText::OfErrno(int err) {
  return WithPeriod(IoError::TextFor(err, "."));
}

std::string ErrorText::Of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return WithPeriod("Out of memory");
  } catch (const std::exception& e) {
    return WithPeriod(e.what());
  } catch (...) {
    return WithPeriod("Unknown error");
  }
}

}  // namespace tesmarin
