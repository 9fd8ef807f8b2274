/*
 * Turns final file names into hidden working names and back. For and OfKey both build through
 * Hidden, which joins a dot, the key's part, the piece ending and the kind's suffix. FinalOf and
 * ForEachLeftover take such names apart by the same layout, so a change to the suffixes or to
 * KeyPart must suit both directions, or files left by an earlier run are no longer found. A
 * shortened key cannot be read back from its name; ForEachLeftover therefore shortens the wanted
 * key and compares.
 */
#include "engine/commit/WorkingNames.h"

#include <string_view>

#include "engine/api/PathRules.h"
#include "engine/set/PieceSet.h"
#include "engine/sys/Digits.h"
#include "engine/sys/FileQueries.h"
#include "engine/sys/FolderCase.h"

namespace tesmarin {

namespace {

std::string_view SuffixOf(WorkingNames::Kind kind) {
  switch (kind) {
    case WorkingNames::Kind::New:
      return ".tesmarin-new";
    case WorkingNames::Kind::Prev:
      return ".tesmarin-prev";
    case WorkingNames::Kind::Gone:
      return ".tesmarin-gone";
    case WorkingNames::Kind::Lock:
      return ".tesmarin-lock";
    case WorkingNames::Kind::Journal:
      break;
  }
  return ".tesmarin-commit";
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The key as it appears in working names: whole, or cut at a character boundary and
// marked with the whole key's fingerprint.
std::string KeyPart(const std::string& key) {
  if (key.size() <= WorkingNames::kLongestWholeKey) return key;
  // 17 is the tilde plus 16 hex digits, so at most 199 bytes of the key are kept and the result
  // stays within 216. With the dot and a 14-byte suffix such as .tesmarin-prev that makes 231,
  // which leaves 24 of 255 bytes for the piece ending.
  std::size_t cut = WorkingNames::kLongestWholeKey - 17;
  // Never cut inside a UTF-8 character: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
  return key.substr(0, cut) + "~" + Digits::Hex(WorkingNames::Hash(key), 16);
}

}  // namespace

std::uint64_t WorkingNames::Hash(std::string_view text) {
  // FNV-1a: a name's fingerprint, not a guard against anyone.
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed, and the
    // hash would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string WorkingNames::KeyOf(const std::string& fileName) {
  const std::size_t rest = PieceSet::EndingLength(fileName);
  // A name that is nothing but an ending has no key before it, so it counts as a key itself.
  if (rest == 0 || rest == fileName.size()) return fileName;
  return fileName.substr(0, fileName.size() - rest);
}

namespace {

// ".", the key's part, the rest of the name and the suffix.
std::string Hidden(const std::string& key, std::string_view rest, WorkingNames::Kind kind) {
  std::string hidden(1, '.');
  hidden.append(KeyPart(key)).append(rest).append(SuffixOf(kind));
  return hidden;
}

}  // namespace

std::string WorkingNames::For(const std::string& finalPath, Kind kind) {
  const std::string name = PathRules::FileName(finalPath);
  const std::string key = KeyOf(name);
  // KeyOf returns a prefix of name, so the tail starts at key.size(): film.avi.dp3 gives key
  // film.avi and tail .dp3. Only the key is shortened, never the tail.
  return PathRules::Within(PathRules::Directory(finalPath),
                           Hidden(key, std::string_view(name).substr(key.size()), kind));
}

std::string WorkingNames::FinalOf(const std::string& path) {
  const std::string name = PathRules::FileName(path);
  if (name.size() < 2 || name[0] != '.') return path;
  for (const Kind kind : {Kind::New, Kind::Prev, Kind::Gone}) {
    const std::string_view suffix = SuffixOf(kind);
    if (!std::string_view(name).ends_with(suffix)) continue;
    if (name.size() == 1 + suffix.size()) return path;
    return PathRules::Within(PathRules::Directory(path),
                             name.substr(1, name.size() - 1 - suffix.size()));
  }
  return path;
}

std::string WorkingNames::OfKey(const std::string& folder, const std::string& key, Kind kind) {
  return PathRules::Within(folder, Hidden(key, {}, kind));
}

void WorkingNames::ForEachLeftover(const std::string& folder, const std::string& key,
                                   const std::function<void(const Leftover&)>& visit,
                                   bool ignoreCase) {
  const std::string keyPart = KeyPart(key);
  const bool shortened = keyPart != key;
  const auto ofKey = [&](const std::string& other) {
    return other == key || (ignoreCase && FolderCase::SameIgnoringAsciiCase(other, key));
  };
  FileQueries::ForEachEntry(PathRules::FolderOrDot(folder), [&](const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return;
    for (const Kind kind : {Kind::New, Kind::Prev, Kind::Gone}) {
      const std::string_view suffix = SuffixOf(kind);
      if (!std::string_view(name).ends_with(suffix)) continue;
      const std::string middle = name.substr(1, name.size() - 1 - suffix.size());
      if (shortened) {
        // Cut key and fingerprint must match in full; the whole key then replaces them, so
        // finalName is the real name and not the shortened one.
        const std::size_t rest = PieceSet::EndingLength(middle);
        if (middle.compare(0, middle.size() - rest, keyPart) == 0 &&
            middle.size() - rest == keyPart.size())
          visit({name, kind, key + middle.substr(keyPart.size()), false});
      } else if (ofKey(KeyOf(middle))) {
        visit({name, kind, middle, false});
      }
      return;
    }
    // An older version named its working files after the process that wrote them:
    // .NAME.<pid>.tesmarin-part, -old and -drop. Only names it did not have to shorten
    // say for certain which file they stand for.
    static constexpr std::pair<std::string_view, Kind> kLegacy[] = {{".tesmarin-part", Kind::New},
                                                                    {".tesmarin-old", Kind::Prev},
                                                                    {".tesmarin-drop", Kind::Gone}};
    for (const auto& [suffix, kind] : kLegacy) {
      if (!std::string_view(name).ends_with(suffix) || name.size() >= 255) continue;
      const std::string middle = name.substr(1, name.size() - 1 - suffix.size());
      const std::size_t dot = middle.rfind('.');
      // film.avi.dp3.1234 splits at the last dot into film.avi.dp3 and 1234; without a name before
      // that dot, or with anything but digits after it, the entry is passed over.
      if (dot == std::string::npos || dot == 0 || !AllDigits(middle.substr(dot + 1))) return;
      const std::string finalName = middle.substr(0, dot);
      if (ofKey(KeyOf(finalName))) visit({name, kind, finalName, true});
      return;
    }
  });
}

}  // namespace tesmarin
