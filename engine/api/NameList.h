#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/api/Tr.h"

namespace tesmarin::texts {

// Files' names for a message, at most ten of them, then how many there are in all: a set
// of many thousand pieces that lost them all still gets a message of one line.
inline std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  const std::size_t shown = std::min<std::size_t>(names.size(), 10);
  // TRANSLATORS: between two files' names in a list: "a.dp1、a.dp3".
  for (std::size_t i = 0; i < shown; ++i) list += (i > 0 ? Tr("、") : "") + names[i];
  if (names.size() > shown) list += Fill(Tr("等 %s 个"), {std::to_string(names.size())});
  return list;
}

}  // namespace tesmarin::texts
