#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tesmarin {

// What the user asked a check of a set to do: look at every piece, hash it when the
// checksum list is there, and say what it found, piece by piece.
struct VerifyRequest {
  enum class Status {
    Fine,       // there, with a length that fits (no list to check its bytes against)
    Verified,   // there, and its bytes match the checksum list
    Missing,    // not there, though the set needs it
    Truncated,  // shorter than it must be
    Overgrown,  // longer than it must be
    Damaged,    // its bytes do not match the checksum list
    Unlisted,   // there, but not in the checksum list
    // Recovery pieces only: what keeps one from being the set's own.
    OtherSplit,    // another split's of the name: stale, or foreign
    Swapped,       // the set's, but under another recovery piece's number
    NewerVersion,  // of a later format version: not checked, left alone
    NotRegular,    // a folder, a FIFO, a device: not read
    OthersFile,    // another user's in a shared folder: no evidence, not read
  };
  struct Piece {
    std::int64_t number;
    std::string name;  // without folder
    std::uint64_t length;
    Status status;
  };

  // A piece of the set, normally its header piece NAME.dp0.
  std::string piece;
  // Called for each piece in order, from the run's thread.
  std::function<void(const Piece&)> onPiece = [](const Piece&) {};
  // Called once, before the verdict, for a set with recovery pieces that is not whole:
  // whether they can rebuild what is lost or damaged (a join and Engine::Repair would then
  // succeed).
  std::function<void(bool rebuildable)> onDamaged = [](bool) {};
  // Called once, just before the message that ends the check, with its verdict alone:
  // what is wrong with the set, or that it is whole, without the lines the message adds
  // after it (recovery pieces of another split, whether a repair can mend it, how far a
  // read from the medium reached). A front end with room for one line shows this.
  std::function<void(const std::string& verdict)> onVerdict = [](const std::string&) {};
  // Read every file of the set from its medium, not from memory (ReadBack::Drop first),
  // after a copy onto a stick, say; the verdict says how far that reached.
  bool fromMedium = false;
};

}  // namespace tesmarin
