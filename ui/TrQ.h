#pragma once

#include <QString>

#include "engine/api/Tr.h"

// A text of the window in the user's language, as Qt takes it: the Chinese source text
// unless the catalogue translates it (tesmarin::Tr).
inline QString TrQ(const char* chinese) {
  return QString::fromUtf8(tesmarin::Tr(chinese));
}

// The same for a text about n things, in the form that n takes in the user's language.
inline QString TrNQ(const char* chinese, qint64 n) {
  return QString::fromUtf8(tesmarin::TrN(chinese, n < 0 ? 0UL : static_cast<unsigned long>(n)));
}
