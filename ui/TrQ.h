#pragma once

#include <QString>

#include "engine/api/Tr.h"

// A text of the window in the user's language, as Qt takes it: the Chinese source text
// unless the catalogue translates it (tesmarin::Tr).
inline QString TrQ(const char* chinese) {
  return QString::fromUtf8(tesmarin::Tr(chinese));
}
