/*
 * Derives a title from the executable's path by string work alone; a name that starts with a dot
 * gives an empty title.
 */
#include "AppTitle.h"

#include <QCoreApplication>
#include <QFileInfo>

QString AppTitle::FromProgramPath(const QString& path) {
  QString name = QFileInfo(path).fileName();
  name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

QString AppTitle::Current() {
  return FromProgramPath(QCoreApplication::applicationFilePath());
}
