#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "EngineRunner.h"

namespace tesmarin::testing {

// A split of film.avi over an older set of seven pieces, or a join of its set over an
// older output: what the tests of kills and power cuts interrupt, and what the folder must
// hold once a run has done the job.
class CrashScenario {
 public:
  using Contents = std::map<std::string, std::string>;  // name -> bytes

  // piece: the piece length, a multiple of 1 KiB; length: the source's; output: the join's
  // output name, in the same folder.
  CrashScenario(bool split, std::uint64_t piece, std::uint64_t length, std::string output);

  bool Split() const { return split_; }
  // Lays the files out in folder (split: the source and the older set; join: the set and
  // the older output).
  void Lay(const std::string& folder) const;
  // Runs the split or the join on folder.
  Outcome Run(EngineRunner& engine, const std::string& folder) const;
  // What folder must hold after a run that did the whole job, given what it held before.
  Contents Done(const Contents& before) const;
  // The visible files of folder with their bytes (hidden files and lost+found aside).
  static Contents Visible(const std::string& folder);
  // After a split was cut short: a join right away must read one whole set, the old or the
  // new one, or, only while the set is part old and part new (the commit cut short between
  // its renames), refuse it as unfinished and change nothing. Answers what is wrong, or "".
  static std::string JoinReadsOneWholeSet(const std::string& folder, const Contents& before);
  // After a split with recovery pieces or a repair has done its job: the set of film.avi
  // verifies whole, joins into source again once a piece is lost, and no working file is
  // left. Answers what is wrong, or "". Takes the piece dp2 away.
  static std::string RecoveredSetProblem(const std::string& folder, const std::string& source);

 private:
  bool split_;
  std::uint64_t piece_;
  std::uint64_t length_;
  std::string output_;
};

}  // namespace tesmarin::testing
