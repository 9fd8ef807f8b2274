#pragma once

#include <cstdint>
#include <string>

namespace tesmarin {

// What the user asked a split to do.
struct SplitRequest {
  std::string source;
  // The piece length in kilobytes, as typed.
  std::string sizeText;
  // The folder the pieces go to; empty: beside the source.
  std::string folder = {};
  // Also write the checksum list NAME.dp.sha256; without it a stale list of the name goes.
  bool checksum = false;
  // Instead of the size text: at most this many pieces with data, as few kilobytes each
  // as that allows (PieceSize). 0: the size text holds.
  std::int64_t pieces = 0;
  // How many pieces of the set, data or recovery pieces, may be lost or damaged while it
  // still joins byte for byte: the split also writes recovery pieces NAME.dpr0, NAME.dpr1,
  // ... 0: none, and stale recovery pieces of the name go.
  int recovery = 0;
  // Read the source from standard input to its end, a stream of unknown length: source
  // is then only the set's name (a file name, no folder), and the pieces go into folder,
  // or the current one. pieces and recovery need the length first, and must be 0.
  bool standardInput = false;
  // Record the source's modification time and permission bits where the set can carry
  // them without a change to the pieces: in the checksum list and in the recovery pieces'
  // headers, when the split writes them. A join gives them back (JoinRequest).
  bool keepAttributes = false;
  // Once the pieces are in place, read every file the split wrote back from its medium,
  // not from memory, and compare it with what was written (ReadBack): a stick that holds
  // less than it claims, or fails, shows there.
  bool verifyWritten = false;
};

}  // namespace tesmarin
