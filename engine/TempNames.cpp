/*
 * Builds hidden temp names beside a final file, and takes such names apart again to clear up after
 * processes that are gone. For and SweepLeftovers share one layout (dot, final name, dot, pid,
 * suffix), so a change to one must be matched in the other. The sweep touches an entry only when
 * the layout, the caller's belongs test and the pid check all agree.
 */
#include "TempNames.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "FileQueries.h"
#include "PathRules.h"
#include "Syscalls.h"

namespace tesmarin {

namespace {

constexpr std::size_t kNameMax = 255;  // every filesystem we write to allows this many bytes
constexpr std::string_view kPartSuffix = ".tesmarin-part";
constexpr std::string_view kOldSuffix = ".tesmarin-old";
constexpr std::string_view kDropSuffix = ".tesmarin-drop";

std::string_view SuffixOf(TempNames::Kind kind) {
  switch (kind) {
    case TempNames::Kind::Part:
      return kPartSuffix;
    case TempNames::Kind::Old:
      return kOldSuffix;
    case TempNames::Kind::Drop:
      break;
  }
  return kDropSuffix;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool ProcessGone(pid_t pid) {
  // Because our own pid counts as gone, a sweep has to run before this process creates temp files
  // for the same set, or it would take them for leftovers.
  if (pid == ::getpid()) return true;
  // Signal 0 delivers nothing and only tests for the process. A failure with EPERM means that it
  // exists under another user, so ESRCH alone counts as gone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string TempNames::For(const std::string& finalPath, Kind kind) {
  const PathRules& rules = PathRules::Native();
  const std::string folder = rules.Directory(finalPath);
  const std::string tail = "." + std::to_string(::getpid()) + std::string(SuffixOf(kind));
  std::string name = rules.FileName(finalPath);
  // With pid 1234 and the part suffix the tail has 19 bytes, which leaves 255 - 1 - 19 = 235 for
  // the name. The result is then exactly kNameMax long, and SweepLeftovers recognises a shortened
  // name by that length.
  if (1 + name.size() + tail.size() > kNameMax) name.resize(kNameMax - 1 - tail.size());
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "." + name + tail;
}

void TempNames::SweepLeftovers(const std::string& folder,
                               const std::function<bool(const std::string&, bool)>& belongs) {
  FileQueries::ForEachEntry(folder, [&](const std::string& name) {
    std::string_view rest = name;
    if (rest.empty() || rest[0] != '.') return;
    std::string_view suffix;
    for (std::string_view s : {kPartSuffix, kOldSuffix, kDropSuffix})
      if (EndsWith(rest, s)) suffix = s;
    if (suffix.empty()) return;
    rest.remove_suffix(suffix.size());
    // The final name has dots of its own, so the pid is what follows the last one:
    // ".film.avi.dp3.1234" gives film.avi.dp3 and 1234.
    const std::size_t dot = rest.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) return;
    const std::string_view pidText = rest.substr(dot + 1);
    // Nine digits always fit a 32-bit int, so std::stoi below cannot throw out of range.
    if (pidText.empty() || pidText.size() > 9 ||
        pidText.find_first_not_of("0123456789") != std::string_view::npos)
      return;
    const std::string finalName(rest.substr(1, dot - 1));
    const bool shortened = name.size() == kNameMax;
    if (!belongs(finalName, shortened) || !ProcessGone(std::stoi(std::string(pidText)))) return;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    if (suffix == kOldSuffix) {
      // Moved aside for a replacement that was cut short. If its name is still empty, it
      // is the only copy: put it back. A shortened name does not say where it belongs.
      if (shortened) return;
      if (!FileQueries::LinkStat(path + finalName)) {
        Syscalls::Rename((path + name).c_str(), (path + finalName).c_str());
        return;
      }
    }
    Syscalls::Unlink((path + name).c_str());  // best effort: a leftover we cannot remove stays
  });
}

}  // namespace tesmarin
