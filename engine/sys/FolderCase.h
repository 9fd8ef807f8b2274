#pragma once

#include <string>
#include <string_view>

namespace tesmarin {

// How a folder compares names. FAT, exFAT, NTFS through FUSE and case-folding folders of
// ext4 take "Film.avi.dp3" and "film.avi.dp3" for one name: a run there must sweep the
// pieces of the other spelling too, or they stay and join into the new set.
class FolderCase {
 public:
  // Whether folder ignores case, told by looking up one of its entries, existingName,
  // under the other case of its letters: one lstat where the folder heeds case, and where
  // it does not, one more and at most one read of the folder. False when the name has no
  // letter (nothing to tell by) or the look fails.
  [[nodiscard]] static bool Insensitive(const std::string& folder, const std::string& existingName);
  // The name with every ASCII letter in the other case.
  static std::string OtherCase(std::string_view name);
  // The same name to a folder that ignores case, as far as ASCII letters go.
  static bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);
  // Whether two names of entries of folder are one entry to it (one inode): asked where a
  // name holds letters beyond ASCII, whose folding only the filesystem knows. Two lstats.
  // FUSE media that number each lookup on their own answer false.
  [[nodiscard]] static bool SameEntry(const std::string& folder, const std::string& a,
                                      const std::string& b);
};

}  // namespace tesmarin
