#pragma once

#include <string>

namespace tesmarin {

// Properties that must hold for any bytes a disk may hold where the program looks for its
// own files: a recovery piece (its header and records), a checksum list, a commit's
// journal. Each check takes one input as that file, lays it in a folder of its own where
// it needs one, runs the reader on it, and answers what went wrong, or "" when every
// property holds. Whatever the bytes, a reader ends, sizes nothing by a claim (the fuzzer
// runs with a malloc limit), writes nothing, and never takes for intact what its bytes do
// not show. The fuzzers feed them random input; the tests replay the inputs they kept.
class DiskChecks {
 public:
  // As a recovery piece's header, read raw and with its CRC made right; and as a
  // recovery piece laid beside a whole set with recovery pieces of its own.
  static std::string Recovery(const std::string& input);
  // As a checksum list, against a second reading of the rules that list's reader follows.
  static std::string ChecksumList(const std::string& input);
  // As a commit's journal beside a set of two pieces; "@0" and "@1" in it stand for the
  // pieces' identities ("SIZE S NS INODE"), which a journal must give to describe them.
  static std::string Journal(const std::string& input);

  // Folder names for the inputs laid on a disk: a fresh one per process, under base.
  static void UseFolder(const std::string& base);
};

}  // namespace tesmarin
