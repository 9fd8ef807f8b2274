#pragma once

#include <QString>

#include "engine/api/Tr.h"

// A text of the window in the user's language, as Qt takes it: the Chinese source text
// unless the catalogue translates it (tesmarin::Tr).
inline QString TrQ(const char* chinese) {
  return QString::fromUtf8(tesmarin::Tr(chinese));
}

// A text of the window that counts something, in the form the user's language takes for
// n (tesmarin::TrN).
inline QString TrQN(const char* chinese, const char* chinesePlural, unsigned long n) {
  return QString::fromUtf8(tesmarin::TrN(chinese, chinesePlural, n));
}
