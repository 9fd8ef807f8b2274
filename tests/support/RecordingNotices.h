#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/api/Notices.h"

namespace tesmarin::testing {

// Notices for tests: records every message, question and progress event, and answers
// questions with a preset answer.
class RecordingNotices : public Notices {
 public:
  void Message(const std::string& text) override { messages.push_back(text); }
  bool Question(const std::string& text, Ask) override {
    questions.push_back(text);
    return answer;
  }
  void Progress(const TransferProgress& progress) override {
    progressEvents.push_back(progress);
    if (onProgress) onProgress(progress);
  }

  bool answer = true;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::vector<TransferProgress> progressEvents;
  std::function<void(const TransferProgress&)> onProgress;
};

}  // namespace tesmarin::testing
