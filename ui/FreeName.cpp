#include "FreeName.h"

#include <QFileInfo>

#include "LocalPath.h"
#include "engine/api/PathRules.h"

namespace {

// Past this, something is wrong with the folder; the last name tried is offered and the
// join's own checks take over.
constexpr int kMostTries = 100000;

}  // namespace

bool FreeName::Taken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

QString FreeName::For(const QString& path) {
  if (path.isEmpty() || !Taken(path)) return path;
  using tesmarin::PathRules;
  const std::string local = LocalPath::Of(path);
  std::string stem = PathRules::RemoveExtension(local);
  std::string extension = PathRules::Extension(local);
  // A name that is all extension (".profile") takes its number at the end.
  if (PathRules::FileName(stem).empty()) {
    stem = local;
    extension.clear();
  }
  QString candidate;
  for (int n = 1; n <= kMostTries; ++n) {
    candidate = LocalPath::Text(stem + " (" + std::to_string(n) + ")" + extension);
    if (!Taken(candidate)) break;
  }
  return candidate;
}
