/*
 * Lays out a source, its pieces and its recovery files in a test folder, then checks, joins or
 * repairs that set through the engine. The constructor does the whole setup and keeps a copy of
 * each piece and recovery file as it was made, so a test can damage them and compare afterwards.
 * The check, the join and the repair each scan the folder afresh, so they see what is on disk at
 * that moment. They share one path: find the set, choose the evidence, assess the damage, and go
 * on to write only if the verdict says it can be rebuilt.
 */
#include "RecoverySet.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/recovery/write/RecoveryEncoder.h"
#include "engine/recovery/write/RecoveryRebuilder.h"
#include "engine/recovery/write/RecoveryRepair.h"
#include "engine/recovery/write/SourceReader.h"
#include "engine/sys/PositionedIo.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin::testing {

namespace {

// Files created by their final name, or a working one, and closed once complete.
class Folder : public RepairOutput {
 public:
  // suffix: appended to every name (the repair's working names), "" for final names.
  Folder(PieceSet set, std::string suffix) : set_(std::move(set)), suffix_(std::move(suffix)) {}

  FileSlot& Create(std::int64_t file) override { return Make(set_.RecoveryName(file)); }
  void Finished(std::int64_t file) override { Close(set_.RecoveryName(file)); }
  FileSlot& CreatePiece(std::int64_t piece) override { return Make(set_.PieceName(piece)); }
  void PieceFinished(std::int64_t piece) override { Close(set_.PieceName(piece)); }

  // Renames every file written over its final name.
  void PutInPlace() {
    // Slots are keyed by final name, so the working name is built again here. The first rename
    // that fails throws, and files renamed before it stay in place.
    for (const auto& [name, slot] : slots_)
      if (Syscalls::Rename((name + suffix_).c_str(), name.c_str()) != 0)
        throw std::runtime_error("rename " + name);
  }

 private:
  FileSlot& Make(const std::string& name) {
    // Guards the map only: the slot itself lives on the heap, so the reference handed out stays
    // good while other names are added.
    std::lock_guard lock(mutex_);
    auto& slot = slots_[name];
    slot = std::make_unique<FileSlot>();
    // A file left under this name goes first; the result is ignored because usually there is none.
    Syscalls::Unlink((name + suffix_).c_str());
    slot->Bind(name + suffix_);
    slot->Create();
    return *slot;
  }
  void Close(const std::string& name) {
    std::lock_guard lock(mutex_);
    // The closed slot stays in the map, since PutInPlace walks it to learn what to rename. A name
    // that was not made throws here.
    slots_.at(name)->Close();
  }

  PieceSet set_;
  std::string suffix_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<FileSlot>> slots_;
};

}  // namespace

RecoverySet::RecoverySet(const TestDir& dir, std::string name, std::uint64_t sourceLength,
                         std::uint64_t pieceLength, unsigned parityRows, int threads, unsigned seed)
    : source_(dir.MakeFile(name, sourceLength, seed)), set_(dir / name) {
  // Pieces are cut from the bytes read back. With 10 bytes at 4 per piece, k runs 0 to 2 and gives
  // 4, 4 and 2 bytes; with 8 bytes the third piece is empty. pieceLength must not be zero.
  const std::string bytes = TestDir::Read(source_);
  for (std::uint64_t k = 0; k <= sourceLength / pieceLength; ++k)
    dir.WriteText(
        name + ".dp" + std::to_string(k),
        bytes.substr(std::min<std::uint64_t>(k * pieceLength, sourceLength), pieceLength));

  description_.name = name;
  description_.setId = RecoveryEncoder::NewSetId();
  // Length() is asked once the name and id are set but before the parameters are, as it goes into
  // planning them.
  description_.parameters =
      RecoveryLayout::Plan(sourceLength, pieceLength, parityRows, description_.Length()).Params();
  const int fd = Syscalls::Open(source_.c_str(), OpenMode::Read);
  SourceReader reader(fd, source_, pieceLength);
  // No suffix: the recovery files are written straight under their final names, so nothing has to
  // be renamed.
  Folder output(set_, "");
  RecoveryEncoder encoder(description_, {threads});
  encoder.Run(reader, output);
  Syscalls::Close(fd);
  // Only now do the recovery files exist with their final content. The keys are full paths, just
  // as Piece and Recovery answer them.
  for (std::int64_t q = 0; q < Layout().Files(); ++q)
    originals_[Recovery(q)] = TestDir::Read(Recovery(q));
  for (std::int64_t k = 0; k < Layout().DataPieces(); ++k)
    originals_[Piece(k)] = TestDir::Read(Piece(k));
}

std::string RecoverySet::Recovery(std::int64_t q) const {
  return set_.RecoveryName(q);
}

std::string RecoverySet::Original(const std::string& path) const {
  // Throws for a path that was not recorded by the constructor.
  return originals_.at(path);
}

std::optional<RecoverySet::Result> RecoverySet::Check(bool parity, int threads) const {
  auto scan = RecoveryScan::Find(set_);
  // Nothing is answered without a described set, or below without a damage map; a set too damaged
  // to rebuild still gets a Result.
  if (!scan || !scan->Described()) return std::nullopt;
  RecoveryScan::Options options;
  options.threads = threads;
  options.parity = parity;
  auto evidence = scan->Choose(options);
  if (!evidence.damage) return std::nullopt;
  DamageMap damage = std::move(*evidence.damage);
  const DamageMap::Verdict verdict = damage.Assess();
  return Result{verdict, std::move(damage)};
}

std::optional<RecoverySet::Result> RecoverySet::JoinInto(const std::string& output,
                                                         int threads) const {
  auto scan = RecoveryScan::Find(set_);
  if (!scan || !scan->Described()) return std::nullopt;
  RecoveryScan::Options options;
  options.threads = threads;
  auto evidence = scan->Choose(options);
  if (!evidence.damage) return std::nullopt;
  DamageMap damage = std::move(*evidence.damage);
  const DamageMap::Verdict verdict = damage.Assess();
  // Leaves before output is touched, so a file already there survives a join that cannot succeed.
  if (!verdict.rebuildable) return Result{verdict, std::move(damage)};

  const RecoveryLayout& layout = scan->Layout();
  FileSlot out;
  Syscalls::Unlink(output.c_str());
  out.Bind(output);
  out.Create();
  // The rebuilt cells first, at their places in the output...
  struct IntoOutput : RebuildSink {
    FileSlot& out;
    std::uint64_t pieceLength;
    IntoOutput(FileSlot& o, std::uint64_t l) : out(o), pieceLength(l) {}
    void Rebuilt(std::int64_t piece, std::uint64_t offset,
                 std::span<const std::byte> bytes) override {
      // Each write names its own place, so the order of the cells does not matter: piece 2 of
      // length 1000 at offset 24 lands at 2024.
      PositionedIo::WriteAll(out.Fd(), static_cast<std::uint64_t>(piece) * pieceLength + offset,
                             bytes, out.Path());
    }
  } sink(out, layout.Params().pieceLength);
  RecoveryRebuilder(*scan, damage, {threads}).Run(sink);
  // ...then every byte that is right, from its piece.
  for (std::int64_t k = 0; k < layout.DataPieces(); ++k) {
    const std::string piece = TestDir::Read(Piece(k));
    for (const DamageMap::Run& range : damage.KeptBytes(k)) {
      // Ranges are half open: first 512 and end 1024 copy 512 bytes.
      const std::string bytes = piece.substr(range.first, range.end - range.first);
      PositionedIo::WriteAll(
          out.Fd(), static_cast<std::uint64_t>(k) * layout.Params().pieceLength + range.first,
          std::as_bytes(std::span(bytes)), output);
    }
  }
  out.Close();
  return Result{verdict, std::move(damage)};
}

std::optional<RecoverySet::Result> RecoverySet::Repair(int threads) const {
  auto scan = RecoveryScan::Find(set_);
  if (!scan || !scan->Described()) return std::nullopt;
  RecoveryScan::Options options;
  options.threads = threads;
  // Recovery files are checked as well, so that damaged ones are written anew along with the
  // pieces.
  options.parity = true;
  auto evidence = scan->Choose(options);
  if (!evidence.damage) return std::nullopt;
  DamageMap damage = std::move(*evidence.damage);
  const DamageMap::Verdict verdict = damage.Assess();
  if (!verdict.rebuildable) return Result{verdict, std::move(damage)};
  // New files get working names beside the old ones, which keep their names until Run has
  // returned. If it throws, nothing is renamed.
  Folder output(scan->Set(), ".repair");
  RecoveryRepair(*scan, damage, {threads}).Run(output);
  output.PutInPlace();
  // Verdict and damage describe the set as found, not as repaired; a test calls Check again for
  // the new state.
  return Result{verdict, std::move(damage)};
}

}  // namespace tesmarin::testing
