/*
 * Turns drops on the window and on watched fields into a call of open_ with the local paths. Watch
 * is for fields that would otherwise handle a drop themselves. Each drag event is judged afresh,
 * so the answer of allowed_ may change midway.
 */
#include "FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

FileDrop::FileDrop(QWidget* window, Allowed allowed, Open open)
    : QObject(window), allowed_(std::move(allowed)), open_(std::move(open)) {
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

void FileDrop::Watch(QWidget* field) {
  field->installEventFilter(this);
}

QStringList FileDrop::LocalFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
    return QObject::eventFilter(watched, event);
  // Drag enter and move events derive from QDropEvent, so one cast serves all three.
  auto* drop = static_cast<QDropEvent*>(event);
  const QStringList files = LocalFiles(drop->mimeData());
  // A field keeps what is no file, such as text dragged from elsewhere in the window.
  if (files.isEmpty() && watched != parent()) return false;
  if (files.isEmpty() || !allowed_()) {
    drop->ignore();
    return true;
  }
  // Enter and move are accepted too, or no drop would follow; open_ is queued to run after the
  // drop event has been handled.
  drop->acceptProposedAction();
  if (type == QEvent::Drop)
    QMetaObject::invokeMethod(
        this, [this, files] { open_(files); }, Qt::QueuedConnection);
  return true;
}
