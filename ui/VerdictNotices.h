#pragma once

#include <string>

#include "engine/api/Notices.h"

// The notices of a run that runs unseen: no box opens and no question is put (the answer
// is No); the last message the run gives is kept as its verdict.
class VerdictNotices : public tesmarin::Notices {
 public:
  void Message(const std::string& text) override { verdict_ = text; }
  bool Question(const std::string&) override { return false; }

  const std::string& Verdict() const { return verdict_; }

 private:
  std::string verdict_;
};
