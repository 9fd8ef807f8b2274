/*
 * Feeds arbitrary bytes to the readers of recovery pieces, checksum lists and commit journals, and
 * answers with a text naming the first property that breaks. Accepted headers and records are
 * serialized again and compared with their input, and a checksum list is judged against a second,
 * independent parser. Where files are needed, they lie in temporary folders that are made once and
 * reused for later inputs, so a check must put back what it replaces. For lists and journals, a
 * snapshot of the folder before and after the reader runs shows whether it wrote anything.
 */
#include "DiskChecks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "engine/api/Engine.h"
#include "engine/api/Notices.h"
#include "engine/commit/CommitJournal.h"
#include "engine/recovery/check/RecoveryGlance.h"
#include "engine/recovery/check/RecoveryScan.h"
#include "engine/recovery/code/Crc64.h"
#include "engine/recovery/format/RecoveryHeader.h"
#include "engine/recovery/format/RecoveryLayout.h"
#include "engine/recovery/format/RecoveryRecord.h"
#include "engine/set/ChecksumFile.h"
#include "engine/set/PieceSet.h"
#include "engine/sys/Sha256.h"

namespace tesmarin {

namespace {

// Read when a folder is first made, so a change affects only folders not yet made.
std::string base = "/tmp";

// A folder of this process's own, made once.
const std::string& Folder(const std::string& what) {
  // Map entries keep their address as others are added, so the reference handed out stays valid
  // for the whole process.
  static std::map<std::string, std::string> folders;
  auto& folder = folders[what];
  if (folder.empty()) {
    std::string path = base + "/tesmarin-fuzz-" + what + "-XXXXXX";
    // mkdtemp replaces the X's inside path itself. The folder is recorded only after it succeeds,
    // so a failure leaves the entry empty and the next call tries again.
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp " + path);
    folder = path;
  }
  return folder;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every entry of a folder with its length and change time: what a reader must leave be.
std::map<std::string, std::string> Look(const std::string& folder) {
  // The listing includes ".", so a file made and removed again in between still shows in the
  // folder's own change time. Change time is used because a writer cannot set it back as it can
  // the modification time.
  std::map<std::string, std::string> entries;
  DIR* dir = ::opendir(folder.c_str());
  while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
    struct stat st {};
    ::lstat((folder + "/" + entry->d_name).c_str(), &st);
    entries[entry->d_name] = std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_sec) +
                             "." + std::to_string(st.st_ctim.tv_nsec);
  }
  if (dir != nullptr) ::closedir(dir);
  return entries;
}

class Silent : public Notices {
 public:
  void Message(const std::string&) override {}
  bool Question(const std::string&, Ask) override { return false; }
};

// Only a view: the string must outlive it and stay unchanged.
std::span<const std::byte> Bytes(const std::string& s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

// The checks of a header the reader took: it is what its bytes say, and what a split plans.
std::string AcceptedHeader(const RecoveryHeader& header, const std::string& bytes) {
  // Only the header's own length is compared, since bytes may go on after it, as a whole recovery
  // piece does.
  const std::vector<std::byte> again = header.Serialize();
  if (again.size() > bytes.size() || std::memcmp(again.data(), bytes.data(), again.size()) != 0)
    return "a header taken is not what its bytes say";
  const auto& p = header.parameters;
  const RecoveryLayout planned =
      RecoveryLayout::Plan(p.sourceLength, p.pieceLength, p.parityRows, header.Length());
  if (!(planned.Params() == p)) return "a header taken holds a layout no split plans";
  // Dereferenced without a test because the parameters have just proved equal to a planned
  // layout's.
  const RecoveryLayout layout = *RecoveryLayout::Of(p);
  // Computed in 64 bits so that large claims do not wrap in a narrower type. With 5 data pieces
  // and 2 parity rows the limit is (2 * 5 + 1) * 2 = 22 files.
  if (static_cast<std::uint64_t>(layout.Files()) >
      (2 * static_cast<std::uint64_t>(layout.DataPieces()) + 1) * p.parityRows)
    return "a header taken claims more recovery files than its pieces allow";
  return "";
}

// The input with the fixed parts of a header and its CRC made right, so that the fuzzer
// reaches the checks after them.
std::string WithRightCrc(std::string input) {
  // Too short to hold the fixed fields: the empty result is then parsed like any other input.
  if (input.size() < RecoveryHeader::kFixedLength) return {};
  // The length of the variable part comes from the input: ten bits, low byte first, capped by the
  // bytes there. Bytes 5 and 1 give 5 + 256 = 261. Because of the cap, the resize below only ever
  // cuts.
  const std::size_t m = std::min<std::size_t>(
      {static_cast<unsigned char>(input[152]) |
           (static_cast<std::size_t>(static_cast<unsigned char>(input[153]) & 3) << 8),
       input.size() - RecoveryHeader::kFixedLength});
  const std::size_t length = RecoveryHeader::kFixedLength + m;
  input.resize(length);
  // The count is given because the text holds a zero byte, at which a string copy would stop.
  std::memcpy(input.data(), "TESMRECV\1\0", 10);
  input[10] = static_cast<char>(length & 0xFF);
  input[11] = static_cast<char>(length >> 8);
  std::memcpy(&input[12], "\x1d\x01\x01\x00", 4);
  std::memset(&input[60], 0, 4);
  // Written back because the cap or the mask may have changed the value, and the field must agree
  // with the length kept.
  input[152] = static_cast<char>(m & 0xFF);
  input[153] = static_cast<char>(m >> 8);
  // Must come last: the CRC covers everything before its own 8 bytes, so a later change to any of
  // them would spoil it. It is stored low byte first.
  const std::uint64_t crc = Crc64::Of(Bytes(input).first(length - 8));
  for (int i = 0; i < 8; ++i) input[length - 8 + i] = static_cast<char>(crc >> (8 * i));
  return input;
}

// A whole set with two recovery pieces, made once by a split: s.bin of 5,000 bytes in
// pieces of 1 KiB.
struct RecoveredSet {
  std::string folder;
  // The source's path, to which the checks append ".dpr0", ".dpr1" and so on.
  std::string set;
  RecoveryHeader::SetId id;
  std::string genuine1;  // s.bin.dpr1 as the split wrote it
};

// The set is built on the first call and shared by all later ones, so whoever overwrites one of
// its files has to restore it.
const RecoveredSet& TheSet() {
  static const RecoveredSet made = [] {
    RecoveredSet s;
    s.folder = Folder("recovery");
    s.set = s.folder + "/s.bin";
    std::string source(5000, '\0');
    // The i / 251 term keeps the pieces from being alike: i * 7 alone repeats every 256 bytes, and
    // so in every piece of 1,024. Offset 0 gives 0, while offset 1024 gives 7168 + 4, whose low
    // byte is 4.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 251);
    Write(s.set, source);
    Silent notices;
    SplitRequest request{s.set, "1"};
    request.recovery = 2;
    if (Engine::Split(request, {notices}).kind != Outcome::Kind::Done)
      throw std::runtime_error("cannot split " + s.set);
    const std::string first = Read(s.set + ".dpr0");
    s.id = RecoveryHeader::Parse(Bytes(first))->setId;
    s.genuine1 = Read(s.set + ".dpr1");
    return s;
  }();
  return made;
}

}  // namespace

// Call it before the first check: folders already made stay where they are.
void DiskChecks::UseFolder(const std::string& folder) {
  base = folder;
}

std::string DiskChecks::Recovery(const std::string& input) {
  // The header, as it is and with its CRC made right.
  for (const std::string& bytes : {input, WithRightCrc(input)}) {
    // Read only after a refusal, when Parse is expected to have set it.
    RecoveryHeader::Problem problem;
    if (const auto header = RecoveryHeader::Parse(Bytes(bytes), &problem)) {
      if (const std::string wrong = AcceptedHeader(*header, bytes); !wrong.empty()) return wrong;
    } else if (problem == RecoveryHeader::Problem::None) {
      return "a header refused without a reason";
    }
  }
  // A record: taken only when it is what its bytes say.
  if (input.size() >= 9) {
    // The first byte picks a width from 1 to 8, the rest is the record. A byte of 10 gives 10 % 8
    // + 1 = 3, and so a body of 8 * (3 + 2) = 40 bytes. A shorter input yields a shorter body,
    // which the comparison below would expose if it were taken.
    const unsigned width = static_cast<unsigned char>(input[0]) % 8 + 1;
    const std::string body = input.substr(1, 8 * (std::size_t{width} + 2));
    if (const auto record = RecoveryRecord::Read(width, Bytes(body), width)) {
      std::vector<std::uint64_t> crcs;
      for (unsigned t = 0; t < width; ++t) crcs.push_back(record->DataCrc(t));
      std::vector<std::byte> again;
      RecoveryRecord::Write(width, crcs, record->ParityCrc(), again);
      if (again.size() != body.size() || std::memcmp(again.data(), body.data(), body.size()) != 0)
        return "a record taken is not what its bytes say";
    }
  }
  // Laid beside a whole set in the place of its second recovery piece, raw and with its
  // header's CRC right, and as a third: the set is still found whole, by its own pieces.
  const RecoveredSet& s = TheSet();
  const std::string fixed = WithRightCrc(input);
  // The second lay puts the corrected header in front of the input's remaining bytes. For an input
  // too short for a header, fixed is empty and the lay equals the first.
  const std::vector<std::pair<std::string, std::string>> lays = {
      {".dpr1", input},
      {".dpr1", fixed + input.substr(std::min(input.size(), fixed.size()))},
      {".dpr2", input}};
  for (const auto& [name, bytes] : lays) {
    Write(s.set + name, bytes);
    const PieceSet set(s.set);
    auto scan = RecoveryScan::Find(set);
    std::string wrong;
    if (!scan || !scan->Described()) {
      wrong = "the set's own recovery piece is no longer taken for its description";
    } else {
      RecoveryScan::Options options;
      options.parity = true;
      const RecoveryScan::Evidence evidence = scan->Choose(options);
      // The verdict is tested first because the later branches dereference the damage, which is
      // looked at only for evidence that is borne out.
      if (evidence.verdict != RecoveryScan::Evidence::Verdict::Borne)
        wrong = "the set's own recovery pieces are not borne out";
      else if (scan->Description().setId != s.id)
        wrong = "a planted recovery piece was taken for the set's description";
      else if (!evidence.damage->pieces.empty())
        wrong = "an intact data piece was called damaged";
      else if (!RecoveryGlance::Of(*scan).damage->pieces.empty())
        wrong = "the glance lists an intact data piece";
    }
    ::unlink((s.set + ".dpr2").c_str());
    // The set is made whole again before a problem is returned, so that neither the next lay nor
    // the next input starts from a planted file.
    Write(s.set + ".dpr1", s.genuine1);
    if (!wrong.empty()) return wrong;
  }
  return "";
}

namespace {

// A second reading of the checksum list's rules (ChecksumFile.h), line by line, for the
// source "f": what the list says, or that it is not usable.
struct Reading {
  // Stays false until the last step of ReadAgain, so each early return there means an unusable
  // list.
  bool usable = false;
  std::vector<std::string> digests;  // lowercase hex, piece k's at k
};

std::optional<std::string> Unescaped(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    // A backslash at the very end escapes nothing, so the name is refused.
    if (++i == name.size()) return std::nullopt;
    if (name[i] == '\\')
      out += '\\';
    else if (name[i] == 'n')
      out += '\n';
    else if (name[i] == 'r')
      out += '\r';
    else
      return std::nullopt;
  }
  return out;
}

Reading ReadAgain(const std::string& list, std::uint64_t pieces) {
  Reading reading;
  if (list.empty() || list.size() > ChecksumFile::LargestFor("f", pieces)) return reading;
  std::vector<std::string> lines;
  std::size_t at = 0;
  // A newline at the end adds no empty line. An empty line elsewhere is kept, and the length test
  // below refuses the list for it.
  while (at < list.size()) {
    const std::size_t end = list.find('\n', at);
    lines.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  std::map<std::int64_t, std::string> byPiece;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    // The limit counts a trailing carriage return, which is dropped only afterwards.
    if (line.size() > 64 * 1024) return reading;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The source's attributes (docs/FORMAT.md, "The source's attributes"): on the first
    // line only; version 1 exactly of its form, a later version passed over.
    constexpr std::string_view kMark = "# tesmarin-source ";
    if (i == 0 && std::string_view(line).starts_with(kMark)) {
      const std::string rest = line.substr(kMark.size());
      const std::string version = rest.substr(0, rest.find(' '));
      if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos)
        return reading;
      if (version != "1") continue;
      static const std::regex kForm("1 mtime=-?([0-9]{1,19})\\.[0-9]{9} mode=([0-7]{4})");
      std::smatch form;
      if (!std::regex_match(rest, form, kForm)) return reading;
      // Nineteen digits always fit in 64 unsigned bits, so stoull cannot throw here; the test then
      // narrows the value to the signed range. The mode is read as octal: 0777 passes, 1777 does
      // not.
      if (std::stoull(form[1].str()) > std::uint64_t{0x7fffffffffffffff} ||
          std::stoul(form[2].str(), nullptr, 8) > 0777)
        return reading;
      continue;
    }
    // The mark is removed first so that the fixed columns are the same for both kinds of line: the
    // digest at 0 to 63, a space at 64, a space or "*" at 65, and the name from 66.
    const bool escaped = !line.empty() && line[0] == '\\';
    if (escaped) line.erase(0, 1);
    if (line.size() <= 66 || (line[65] != ' ' && line[65] != '*') || line[64] != ' ')
      return reading;
    std::string hex = line.substr(0, 64);
    for (char& c : hex) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return reading;
    }
    const auto name = escaped ? Unescaped(line.substr(66)) : std::optional(line.substr(66));
    if (!name || name->find('\0') != std::string::npos) return reading;
    // A name that is no piece of "f", or a piece listed twice, makes the whole list unusable.
    const auto k = PieceSet("f").NumberOf(*name);
    if (!k || byPiece.count(*k)) return reading;
    byPiece[*k] = hex;
  }
  // The map is sorted by number, so the lines may come in any order, but the numbers must run from
  // 0 without a gap: 0 and 2 fail at 2, where 1 is due.
  std::int64_t next = 0;
  for (const auto& [k, hex] : byPiece) {
    if (k != next++) return reading;
    reading.digests.push_back(hex);
  }
  reading.usable = true;
  return reading;
}

}  // namespace

std::string DiskChecks::ChecksumList(const std::string& input) {
  const std::string path = Folder("list") + "/f.dp.sha256";
  Write(path, input);
  // Taken after the input is written, so that only the reader's own changes can show.
  const auto before = Look(Folder("list"));
  constexpr std::uint64_t kPieces = 64;
  const ChecksumFile::Contents read = ChecksumFile::Read(path, "f", kPieces);
  if (Look(Folder("list")) != before) return "the list's reader changed the folder";
  const Reading again = ReadAgain(input, kPieces);
  // The two must disagree in value, since one says "problem" and the other "usable". Equal values
  // mean that one parser took what the other refused.
  if (read.problem.has_value() == again.usable)
    return read.problem ? "a list by the rules refused" : "a list against the rules taken";
  if (read.problem) return "";
  if (read.digests.size() != again.digests.size()) return "the list's pieces miscounted";
  for (std::size_t k = 0; k < again.digests.size(); ++k)
    if (Sha256::Hex(read.digests[k]) != again.digests[k]) return "a digest misread";
  return "";
}

std::string DiskChecks::Journal(const std::string& input) {
  const std::string& folder = Folder("journal");
  // The two pieces are written once only, since writing them again for each input would change the
  // times in their identities.
  static const bool laid = [&] {
    Write(folder + "/x.dp0", std::string(1024, 'a'));
    Write(folder + "/x.dp1", std::string(300, 'b'));
    return true;
  }();
  (void)laid;
  std::string identities[2];
  for (int k = 0; k < 2; ++k) {
    struct stat st {};
    ::stat((folder + "/x.dp" + std::to_string(k)).c_str(), &st);
    identities[k] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
                    std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
  }
  std::string text;
  // Random bytes would hardly ever hit a real time and inode, so "@0" and "@1" are swapped for the
  // pieces' current identities. An "@" before anything else is copied as it stands.
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '@' && i + 1 < input.size() && (input[i + 1] == '0' || input[i + 1] == '1')) {
      text += identities[input[++i] - '0'];
    } else {
      text += input[i];
    }
  }
  Write(folder + "/.x.tesmarin-commit", text);
  const auto before = Look(folder);
  const CommitJournal::Found found = CommitJournal::Inspect(folder, "x");
  if (Look(folder) != before) return "looking at a journal changed the folder";
  using Finding = CommitJournal::Finding;
  // The journal was written just above, so even an empty one must be reported as found, if only as
  // invalid.
  if (found.finding == Finding::None) return "a journal there was not found";
  // A journal describes the set only with the identity of every file it names: without
  // that of either piece it describes nothing.
  if (found.finding != Finding::Invalid && text.find(identities[0]) == std::string::npos &&
      text.find(identities[1]) == std::string::npos)
    return "a journal naming no file there was taken for one describing the set";
  if (found.finding != Finding::Invalid && !found.plan) return "a journal taken without its plan";
  return "";
}

}  // namespace tesmarin
