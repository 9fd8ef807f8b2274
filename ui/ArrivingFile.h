#pragma once

#include <QString>

// A file given to the window from outside, on the command line or by a drop, and what it
// opens. An existing piece of a set (PieceName) opens the join page with the output
// suggested as the set's name beside the pieces, made free (OutputName). Anything else
// opens the split page, where a folder or a missing path meets the split's own refusal.
class ArrivingFile {
 public:
  explicit ArrivingFile(const QString& path);

  bool OpensJoin() const { return join_; }
  const QString& Path() const { return path_; }
  // The join's suggested output; empty for the split page.
  const QString& Output() const { return output_; }

 private:
  QString path_;
  bool join_ = false;
  QString output_;
};
