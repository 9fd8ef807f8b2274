#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "RecordingNotices.h"
#include "engine/api/CopyOptions.h"
#include "engine/api/Engine.h"

namespace tesmarin::testing {

// Runs splits and joins as a front end does, one at a time, recording what they said.
// Each run gets a stop token of its own; RequestCancel before a run cancels that run.
class EngineRunner {
 public:
  RecordingNotices notices;
  CopyOptions options;

  Outcome Split(const std::string& source, const std::string& sizeText,
                const std::string& folder = "", bool checksum = false);
  // Any split request, with recovery pieces for one.
  Outcome Split(const SplitRequest& request);
  Outcome Join(const std::string& piece, const std::string& output);
  Outcome Join(const JoinRequest& request);
  Outcome Repair(const std::string& piece);
  // A check of the set; each piece's line goes to verified.
  Outcome Verify(const std::string& piece);
  // The same from the medium (VerifyRequest::fromMedium).
  Outcome VerifyFromMedium(const std::string& piece);
  std::vector<VerifyRequest::Piece> verified;

  // Asks the run that is going, or else the next one, to stop. Safe from any thread.
  void RequestCancel() { stop_.request_stop(); }
  // Whether the last run closed every file it opened.
  bool AllClosed() const;

  // The descriptors this process has open.
  static int OpenDescriptors();

 private:
  template <typename Run>
  Outcome Track(Run run);

  std::stop_source stop_;
  int descriptorsBefore_ = 0;
  int descriptorsAfter_ = 0;
};

}  // namespace tesmarin::testing
