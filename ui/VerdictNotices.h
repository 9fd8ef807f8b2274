#pragma once

#include <string>

#include "engine/api/Notices.h"

// The notices of a run that runs unseen: no box opens and no question is put (the answer
// is No). What it finds comes from its request's callbacks.
class VerdictNotices : public tesmarin::Notices {
 public:
  void Message(const std::string&) override {}
  bool Question(const std::string&, Ask) override { return false; }
};
