#pragma once

#include <QString>

// A file given to the window from outside, on the command line or by a drop, and the
// page it opens. An existing piece of a set (PieceName) opens the join page, where the
// output is offered for it (OutputName). Anything else opens the split page, where a
// folder or a missing path meets the split's own refusal.
class ArrivingFile {
 public:
  explicit ArrivingFile(const QString& path);

  bool OpensJoin() const { return join_; }
  const QString& Path() const { return path_; }

 private:
  QString path_;
  bool join_ = false;
};
