/*
 * Settles the page once, at construction, testing the name before the disk.
 */
#include "ArrivingFile.h"

#include <QFileInfo>

#include "PieceName.h"

ArrivingFile::ArrivingFile(const QString& path)
    : path_(path), join_(PieceName::Is(path) && QFileInfo(path).isFile()) {}
