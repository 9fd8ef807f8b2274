#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "engine/copy/ProgressMeter.h"
#include "engine/recovery/check/DamageMap.h"
#include "engine/recovery/check/RecoveryScan.h"
#include "engine/recovery/write/RebuildSink.h"
#include "engine/recovery/write/RecoveryWork.h"
#include "engine/recovery/write/RepairOutput.h"
#include "engine/set/PieceSet.h"

namespace tesmarin {

// The recovery pieces beside a set, as the operations ask them: what they say of the set,
// as one verdict, and the rebuilding and repairing they can do. The one entry of
// recovery/ for a join, a check, a repair and a summary (a split writes them through
// SplitRecovery); the rule that recovery pieces which vouch for none of the set are
// another split's of the name is applied here, once, to whatever evidence was read.
class RecoveryPieces {
 public:
  // What the recovery pieces found of the set.
  enum class Finding {
    Undescribed,   // none of them describes a set that could be this one
    OtherSplit,    // they describe another split of the name: none of the set is theirs
    Ambiguous,     // two or more splits fit the set alike and would rebuild it differently
    Whole,         // the set's own, and nothing of the set or of them is lost or damaged
    Rebuildable,   // the set's own, and they can rebuild all that is lost or damaged
    BeyondRepair,  // the set's own, but more is lost than they can rebuild
  };
  struct Verdict {
    Finding finding = Finding::Undescribed;
    // What is lost or damaged, with each finding but Undescribed and OtherSplit (with
    // Ambiguous, as the first of the splits the data cannot tell apart says it).
    std::optional<DamageMap> damage;
    // damage->Assess(): whether it is whole, whether it can be rebuilt, and what cannot.
    DamageMap::Verdict assessment;
    // The data pieces that are not whole (damage's), ascending.
    std::vector<std::int64_t> pieces;
    // The recovery pieces a repair writes anew (damage's FilesToRewrite), ascending.
    std::vector<std::int64_t> files;
    // With Ambiguous: the recovery pieces of the splits the data cannot tell apart.
    std::vector<std::int64_t> rivals;

    // The set's own recovery pieces, or one of several splits': damage is there.
    bool Borne() const { return damage.has_value(); }
    // Data pieces lost or damaged, which a join must rebuild or refuse.
    bool DataDamaged() const { return !pieces.empty(); }
  };

  // Reads the header of every recovery piece beside set (RecoveryScan::Find): nothing when
  // there is none. Throws OperationCancelled only.
  [[nodiscard]] static std::optional<RecoveryPieces> Find(const PieceSet& set,
                                                          std::stop_token stop = {});

  // The set they were looked for beside.
  const PieceSet& Set() const { return scan_.Set(); }
  // Whether a header describes a set that could be this one; Layout and Description then
  // speak of it.
  bool Described() const { return scan_.Described(); }
  const RecoveryLayout& Layout() const { return scan_.Layout(); }
  const RecoveryHeader& Description() const { return scan_.Description(); }
  // Every recovery piece found, ascending by number, with what it is to the description.
  const std::vector<RecoveryScan::Found>& Files() const { return scan_.Files(); }
  // The numbers of those that are another user's in a shared folder, never read.
  [[nodiscard]] std::vector<std::int64_t> OthersFiles() const;
  // The number of the first of a later format, if any: nothing may rewrite or remove it.
  [[nodiscard]] std::optional<std::int64_t> NewerVersion() const;
  // What a check counts on its meter when every file is there (RecoveryScan::CheckBytes).
  std::uint64_t CheckBytes(bool parity) const { return scan_.CheckBytes(parity); }

  // Checks the set's bytes (and with options.parity, their own) against them, and takes
  // the split the data bears out best (RecoveryScan::Choose), as one stage of the bar:
  // counted on meter and reported from this thread, the run's. Throws OperationCancelled
  // only. Afterwards Layout and Description speak of the split taken.
  [[nodiscard]] Verdict Check(RecoveryScan::Options options, ProgressMeter& meter,
                              std::stop_token stop);
  // The same from the lengths alone, no piece's bytes read (RecoveryGlance): setWhole says
  // that the set's pieces fit together by their own lengths. Never Ambiguous.
  [[nodiscard]] Verdict Glance(bool setWhole, const std::stop_token& stop = {}) const;

  // Rebuilds the lost data cells of a Rebuildable verdict (RecoveryRebuilder) into sink.
  // Throws RecoveryShortfall when more proves lost, IoError, OperationCancelled.
  void Rebuild(const Verdict& verdict, RebuildSink& sink, const RecoveryWork& work) const;
  // Writes a new file for every data piece and recovery piece of a Rebuildable verdict
  // that is not as it must be (RecoveryRepair), checked with parity. Throws as Rebuild,
  // and PieceChanged when a piece changed since the check.
  void Repair(const Verdict& verdict, RepairOutput& output, const RecoveryWork& work) const;

 private:
  explicit RecoveryPieces(RecoveryScan scan) : scan_(std::move(scan)) {}
  // What evidence says: the one place that turns what was read into a finding.
  static Verdict Judge(RecoveryScan::Evidence evidence);

  RecoveryScan scan_;
};

}  // namespace tesmarin
