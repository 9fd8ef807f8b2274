#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "TestDir.h"
#include "engine/recovery/check/DamageMap.h"
#include "engine/recovery/check/RecoveryScan.h"
#include "engine/recovery/format/RecoveryHeader.h"
#include "engine/set/PieceSet.h"

namespace tesmarin::testing {

// A set with recovery pieces in a test folder, made the way a split makes one: a source of
// TestDir::MakeFile's bytes, cut into NAME.dp0, NAME.dp1, ... of any piece length (not only
// whole kilobytes), and its recovery files NAME.dpr0, ... written by the encoder from the
// source. Then the two things a front end does with such a set, in the few lines the
// engine's API needs: a join that rebuilds into its output, and a repair in place.
class RecoverySet {
 public:
  // seed: of the source's bytes (TestDir::MakeFile).
  RecoverySet(const TestDir& dir, std::string name, std::uint64_t sourceLength,
              std::uint64_t pieceLength, unsigned parityRows, int threads = 1, unsigned seed = 1);

  const std::string& Source() const { return source_; }
  const PieceSet& Set() const { return set_; }
  std::string Piece(std::int64_t k) const { return set_.PieceName(k); }
  std::string Recovery(std::int64_t q) const;
  const RecoveryHeader& Description() const { return description_; }
  RecoveryLayout Layout() const { return *RecoveryLayout::Of(description_.parameters); }
  // The bytes a piece or recovery file had when made.
  std::string Original(const std::string& path) const;

  struct Result {
    DamageMap::Verdict verdict;
    DamageMap damage;
  };
  // Checks the set and, when it can be rebuilt, writes it whole into output: the cells
  // that are right copied from their pieces, the lost ones rebuilt. With no usable
  // recovery file at all, answers nothing.
  std::optional<Result> JoinInto(const std::string& output, int threads = 1) const;
  // Checks the set (parity too) and, when it can be rebuilt, writes a new file for every
  // piece and recovery file that needs one, then renames them into place.
  std::optional<Result> Repair(int threads = 1) const;
  // The check alone.
  std::optional<Result> Check(bool parity, int threads = 1) const;

 private:
  std::string source_;
  PieceSet set_;
  RecoveryHeader description_;
  std::map<std::string, std::string> originals_;
};

}  // namespace tesmarin::testing
