#pragma once

#include <string>

#include "engine/api/Notices.h"

// Notices for a benchmark run: nothing is shown, the last message is kept to say why a run
// was refused, and a question is answered No (a benchmark never changes a read-only
// source).
class QuietNotices : public tesmarin::Notices {
 public:
  void Message(const std::string& text) override { lastMessage_ = text; }
  bool Question(const std::string&, Ask) override { return false; }

  const std::string& LastMessage() const { return lastMessage_; }

 private:
  std::string lastMessage_;
};
